// Runs DOSBox-X (the wasm build of the npm package "emulators", under node)
// on a directory as drive C: until its batch files print the end marker,
// then writes drive C: back into the directory as the runs left it.
//
//   node dosbox-x.js EMULATORS-DIST DOSBOX.CONF DIRECTORY SECONDS
//
// The configuration's [autoexec] starts the runs; the line QUARL-RUNS-END
// on the screen ends them (an exit there does not end this emulator). What
// the screen showed goes to standard output. Exit status: 0 the marker came,
// 124 it did not come in time, 125 the emulator crashed.
"use strict";
const fs = require("fs");
const path = require("path");

const [dist, confFile, directory, seconds] = process.argv.slice(2);
const kMarker = "QUARL-RUNS-END";

function hostFiles(root, prefix = "") {
  const files = [];
  for (const entry of fs.readdirSync(path.join(root, prefix), { withFileTypes: true })) {
    const name = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) {
      files.push(...hostFiles(root, name));
    } else {
      // A copy of its own: the emulator takes the whole buffer under a view.
      files.push({ path: name, contents: new Uint8Array(fs.readFileSync(path.join(root, name))) });
    }
  }
  return files;
}

// The files of the emulator's drive C:, by their paths from its root.
function emulatorFiles(node, prefix, out) {
  for (const child of node.nodes || []) {
    if (child.name === ".jsdos") continue;
    const name = prefix ? `${prefix}/${child.name}` : child.name;
    if (child.nodes !== null) {
      out.dirs.push(name);
      emulatorFiles(child, name, out);
    } else {
      out.files.push(name);
    }
  }
  return out;
}

let ended = false;
// The emulator's own messages: the last of them tell why it stopped.
const messages = [];
function end(status) {
  if (ended) return;
  ended = true;
  process.exit(status);
}

async function main() {
  require(path.resolve(dist, "emulators.js"));
  const emulators = global.emulators;
  emulators.pathPrefix = path.resolve(dist) + "/";
  const init = hostFiles(directory);
  init.push({ dosboxConf: fs.readFileSync(confFile, "latin1"), jsdosConf: { version: "8.4.2" } });
  const ci = await emulators.dosboxXNode(init);
  const timer = setTimeout(() => {
    process.stderr.write(`no ${kMarker} in ${seconds} s\n`);
    end(124);
  }, Number(seconds) * 1000);
  let screen = "";
  ci.events().onMessage((type, ...args) => {
    const text = args.join(" ");
    messages.push(`${type}: ${text}`);
    if (messages.length > 20) messages.shift();
    if (/crash|unreachable|abort/i.test(text)) {
      process.stderr.write(`emulator: ${messages.join("\nemulator: ")}\n`);
      end(125);
    }
  });
  ci.events().onStdout(async (message) => {
    process.stdout.write(message);
    screen += message;
    if (!screen.includes(kMarker) || ended) return;
    clearTimeout(timer);
    screen = "";
    try {
      const tree = await ci.fsTree();
      const { dirs, files } = emulatorFiles(tree, "", { dirs: [], files: [] });
      fs.rmSync(directory, { recursive: true, force: true });
      fs.mkdirSync(directory, { recursive: true });
      for (const d of dirs) fs.mkdirSync(path.join(directory, d), { recursive: true });
      for (const f of files) fs.writeFileSync(path.join(directory, f), await ci.fsReadFile(f));
    } catch (e) {
      process.stderr.write(`reading drive C: back: ${e}\n`);
      end(125);
    }
    end(0);
  });
}

process.on("unhandledRejection", (e) => {
  process.stderr.write(`emulator: ${messages.join("\nemulator: ")}\n`);
  process.stderr.write(`emulator: ${e && e.stack ? e.stack : e}\n`);
  end(125);
});
process.on("uncaughtException", (e) => {
  process.stderr.write(`emulator: ${messages.join("\nemulator: ")}\n`);
  process.stderr.write(`emulator: ${e && e.stack ? e.stack : e}\n`);
  end(125);
});
main();
