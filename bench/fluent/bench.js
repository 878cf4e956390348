// @fluent/bundle side of scripts/bench fluent: the same three cases as the native benchmark.
// Prints one JSON object per case: {"name": ..., "ns": ns_per_op}.
import { readFileSync } from "node:fs";
import { FluentBundle, FluentResource } from "@fluent/bundle";

const source = readFileSync(new URL("./bench.ftl", import.meta.url), "utf8");

function measure(name, fn) {
  // Warm up so the JIT has compiled the hot path, then time batches for about a second.
  for (let i = 0; i < 2000; i++) fn();
  let iterations = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < 1_000_000_000n) {
    for (let i = 0; i < 200; i++) fn();
    iterations += 200;
    elapsed = process.hrtime.bigint() - start;
  }
  console.log(JSON.stringify({ name, ns: Number(elapsed) / iterations }));
}

let sink = 0;
measure("parse", () => {
  const res = new FluentResource(source);
  sink += res.body.length;
});

const bundle = new FluentBundle("en");
bundle.addResource(new FluentResource(source));
const format = bundle.getMessage("bench-format").value;
const plural = bundle.getMessage("bench-plural").value;
const formatArgs = { name: "Anna", count: 1234.6, folder: "Inbox" };
const pluralArgs = { count: 3 };
measure("format", () => {
  sink += bundle.formatPattern(format, formatArgs).length;
});
measure("plural", () => {
  sink += bundle.formatPattern(plural, pluralArgs).length;
});
if (sink === 0) console.error("unreachable");
