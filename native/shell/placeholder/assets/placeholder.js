document.getElementById("root").textContent = "Velmora: the interface has not been built (npm run build in ui/).";
