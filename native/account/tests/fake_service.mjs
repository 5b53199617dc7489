// A small stand-in for the online service, for the account tests. It listens
// on 127.0.0.1 on a free port (HTTPS with --tls KEY CERT) and prints
// {"port": N} as its first line. Then it reads one JSON command per line on
// its standard input and answers each with one JSON line:
//   {"op": "script", "path": P, "answers": [A...]}  answers for path P, used
//       in order, the last one again and again. A: {status, body?, raw?,
//       delayMs?, location?, when?}: `body` is sent as JSON, `raw` as it is;
//       an answer with `when` serves only requests whose body has those
//       members with those values (the first such answer in the list).
//   {"op": "requests"}  the requests since the last such command: {path,
//       userAgent, contentType, body}; a body member "data" is replaced by its
//       length and SHA-256 ("dataLength", "dataSha256").
// It ends when its standard input closes.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer as createHttp } from "node:http";
import { createServer as createHttps } from "node:https";
import { createInterface } from "node:readline";

const scripts = new Map();
let requests = [];

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function summary(text) {
  const body = parsed(text);
  if (body === undefined) return { raw: text.slice(0, 200), length: text.length };
  if (body && typeof body === "object" && typeof body.data === "string") {
    const { data, ...rest } = body;
    return { ...rest, dataLength: data.length, dataSha256: createHash("sha256").update(data).digest("hex") };
  }
  return body;
}

function handle(req, res) {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const path = new URL(req.url, "http://x").pathname;
    requests.push({
      path,
      method: req.method,
      userAgent: req.headers["user-agent"] ?? null,
      contentType: req.headers["content-type"] ?? null,
      body: summary(Buffer.concat(chunks).toString("utf8")),
    });
    const queue = scripts.get(path) ?? [{ status: 404, body: { error: "not_found" } }];
    const sent = parsed(Buffer.concat(chunks).toString("utf8"));
    const fits = (a) => !a.when || Object.entries(a.when).every(([key, value]) => sent?.[key] === value);
    const index = Math.max(0, queue.findIndex(fits));
    const answer = queue.length > 1 ? queue.splice(index, 1)[0] : queue[0];
    const send = () => {
      const headers = {};
      let text = "";
      if (answer.raw !== undefined) text = answer.raw;
      else if (answer.body !== undefined) {
        text = JSON.stringify(answer.body);
        headers["content-type"] = "application/json";
      }
      if (answer.location) headers.location = answer.location;
      res.writeHead(answer.status ?? 200, headers);
      res.end(text);
    };
    if (answer.delayMs) setTimeout(send, answer.delayMs);
    else send();
  });
}

const tls = process.argv.indexOf("--tls");
const server =
  tls >= 0
    ? createHttps({ key: readFileSync(process.argv[tls + 1]), cert: readFileSync(process.argv[tls + 2]) }, handle)
    : createHttp(handle);
server.on("tlsClientError", () => {});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + "\n");
});

const lines = createInterface({ input: process.stdin });
lines.on("line", (line) => {
  const command = JSON.parse(line);
  if (command.op === "script") {
    scripts.set(command.path, [...command.answers]);
    process.stdout.write('{"ok":true}\n');
  } else if (command.op === "requests") {
    process.stdout.write(JSON.stringify({ requests }) + "\n");
    requests = [];
  } else {
    process.stdout.write('{"ok":false}\n');
  }
});
lines.on("close", () => process.exit(0));
