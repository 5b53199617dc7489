// Runs inside the page before the interface starts (measurements only):
// timing an action until the views show the project it makes.
export function installPageTiming() {
  window.velmoraTiming = {
    /**
     * Runs `act` and resolves with the milliseconds until the status line names
     * another project; the views are drawn in the same commit.
     */
    untilNewProject(act) {
      return new Promise((resolve, reject) => {
        const summary = document.querySelector(".transport .summary");
        if (!summary) return reject(new Error("no project on screen"));
        const before = summary.dataset.project;
        const observer = new MutationObserver(() => {
          if (summary.dataset.project === before) return;
          observer.disconnect();
          resolve(performance.now() - start);
        });
        observer.observe(summary, { attributes: true, attributeFilter: ["data-project"] });
        const start = performance.now();
        act();
      });
    },
  };
}
