// Whether this is the interface's test build (`vite build --mode testing`,
// into dist-testing/): only it takes the stand-ins a host page hands in and
// offers the probes the browser tests read, all as page globals. The build the
// desktop program carries (dist/) has none of them: their code is left out.
export const TEST_HOOKS: boolean = import.meta.env.MODE === "testing";
