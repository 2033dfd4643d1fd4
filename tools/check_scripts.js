#!/usr/bin/env node
'use strict';
// Checks the injected page scripts against the inventory in src/scripts/README.md:
// every script parses, the README's order and frame scopes are those of the
// host's injection table, every page global is a window property the README lists
// and no script declares one at its top level, and every global a script takes
// from another script or from the host exists before it, in every frame the
// script runs in.
//
// Usage: node tools/check_scripts.js [repository root]
// Exits with 1 and one line per problem when anything does not hold.

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const root = path.resolve(process.argv[2] || path.join(__dirname, '..'));
const scriptsDir = path.join(root, 'src', 'scripts');
const readmePath = path.join(scriptsDir, 'README.md');
const bootstrapPath = path.join(root, 'src', 'windows', 'bootstrap.cpp');

const problems = [];
function fail(where, message) {
  problems.push(`${where}: ${message}`);
}

function read(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch (error) {
    return null;
  }
}

function escapeRegExp(text) {
  return text.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');
}

// Comments would count mentions of a name as uses. Only comments that start a line
// or follow white space are removed, so '//' inside strings and addresses stays.
function stripComments(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/(^|\s)\/\/.*$/gm, '$1');
}

// A name as an identifier of its own or as a property of window, not as a property
// of some other object.
function mentions(code, name) {
  const n = escapeRegExp(name);
  return new RegExp(`(?:^|[^\\w$.])${n}(?![\\w$])|window\\.${n}(?![\\w$])|window\\[\\s*['"]${n}['"]\\s*\\]`, 'm').test(code);
}

function readInventory() {
  const readme = read(readmePath);
  if (readme === null) {
    fail(path.relative(root, readmePath), 'missing');
    return null;
  }
  const blocks = [...readme.matchAll(/^```json\n([\s\S]*?)^```/gm)];
  if (blocks.length !== 1) {
    fail('README.md', `expected exactly one \`\`\`json block with the inventory, found ${blocks.length}`);
    return null;
  }
  let inventory;
  try {
    inventory = JSON.parse(blocks[0][1]);
  } catch (error) {
    fail('README.md', `the json block does not parse: ${error.message}`);
    return null;
  }
  if (!inventory || !Array.isArray(inventory.scripts) || typeof inventory.host !== 'object' ||
      typeof inventory.host_calls !== 'object') {
    fail('README.md', 'the json block needs "host", "host_calls" and "scripts"');
    return null;
  }
  return inventory;
}

// The host's injection table: { file, allFrames } in order, and the script that is
// injected only when find is enabled.
function readInjectionTable() {
  const where = path.relative(root, bootstrapPath);
  const source = read(bootstrapPath);
  if (source === null) {
    fail(where, 'missing');
    return null;
  }
  const table = source.match(/kPageScripts\[\]\s*=\s*\{([\s\S]*?)\};/);
  const entries = table ? [...table[1].matchAll(/\{\s*"([^"]+)"\s*,\s*(true|false)\s*\}/g)] : [];
  if (entries.length === 0) {
    fail(where, 'no kPageScripts table with {"file.js", true|false} entries found');
    return null;
  }
  const findScript = source.match(/kFindScript\s*=\s*"([^"]+)"/);
  return {
    scripts: entries.map((m) => ({ file: m[1], allFrames: m[2] === 'true' })),
    findScript: findScript ? findScript[1] : null
  };
}

function checkOrderAndScopes(inventory, table) {
  const listed = inventory.scripts.map((s) => s.file);
  const injected = table.scripts.map((s) => s.file);
  if (listed.join(',') !== injected.join(',')) {
    fail('README.md', `script order ${listed.join(', ')} differs from the injection table: ${injected.join(', ')}`);
  }
  const onDisk = fs.readdirSync(scriptsDir).filter((f) => f.endsWith('.js')).sort();
  for (const file of onDisk) {
    if (!listed.includes(file)) fail(file, 'not listed in the README inventory');
  }
  for (const entry of inventory.scripts) {
    const row = table.scripts.find((s) => s.file === entry.file);
    if (!row) continue;
    const frames = row.allFrames ? 'all' : 'top';
    if (entry.frames !== frames) fail(entry.file, `README says frames "${entry.frames}", the injection table says "${frames}"`);
    const optional = entry.file === table.findScript;
    if (Boolean(entry.only_with_find) !== optional) {
      fail(entry.file, `README says only_with_find ${Boolean(entry.only_with_find)}, the host says ${optional}`);
    }
  }
}

// One declared global: "window.NAME".
function parseDefine(text) {
  const m = /^window\.([A-Za-z_$][\w$]*)$/.exec(text);
  return m ? { kind: 'window', name: m[1] } : null;
}

// A window property is assigned directly, or through a constant or defineProperty
// that names it in a string.
function isDeclared(source, define) {
  const n = escapeRegExp(define.name);
  return new RegExp(`window\\.${n}\\s*=[^=]|window\\[\\s*['"]${n}['"]\\s*\\]\\s*=[^=]|['"]${n}['"]`).test(source);
}

// "window.open" or "navigator.setAppBadge": an API of the engine the script replaces.
function isReplaced(source, api) {
  const [object, name] = api.split('.');
  const o = escapeRegExp(object);
  const n = escapeRegExp(name);
  return new RegExp(`${o}\\.${n}\\s*=[^=]|\\(\\s*${o}\\s*,\\s*['"]${n}['"]`).test(source);
}

function checkScripts(inventory) {
  const sources = new Map();
  const definedBy = new Map(); // name -> index into inventory.scripts

  inventory.scripts.forEach((entry, index) => {
    const file = entry.file;
    const source = read(path.join(scriptsDir, file));
    if (source === null) {
      fail(file, 'listed in the README but not in src/scripts');
      return;
    }
    sources.set(file, source);

    try {
      new vm.Script(source, { filename: file });
    } catch (error) {
      const at = error.stack ? error.stack.split('\n')[0] : file;
      fail(file, `syntax error: ${error.message} (${at})`);
    }

    const lines = source.trimEnd().split('\n');
    if (lines[lines.length - 1] !== `//# sourceURL=tarn://scripts/${file}`) {
      fail(file, `last line must be //# sourceURL=tarn://scripts/${file}`);
    }

    const defines = Array.isArray(entry.defines) ? entry.defines : [];
    const listed = new Set();
    for (const text of defines) {
      const define = parseDefine(text);
      if (!define) {
        fail(file, `README define "${text}" is not "window.NAME"`);
        continue;
      }
      listed.add(`${define.kind} ${define.name}`);
      if (!isDeclared(source, define)) {
        fail(file, `README lists "${text}" but the script does not declare it`);
      }
      if (definedBy.has(define.name) && definedBy.get(define.name) !== index) {
        fail(file, `"${define.name}" is already a page global of ${inventory.scripts[definedBy.get(define.name)].file}`);
      } else {
        definedBy.set(define.name, index);
      }
    }

    // A top-level function or var is a non-configurable window property: a site's own
    // let, const or class of that name fails to run, and a site function of that name
    // replaces ours. Top-level let, const and class are no window properties but
    // collide with the site's declarations all the same. (The scripts' bodies are
    // indented inside their function, so a declaration in the first column is top-level.)
    for (const m of source.matchAll(/^(function|var|let|const|class)\s+([A-Za-z_$][\w$]*)/gm)) {
      fail(file, `top-level "${m[1]} ${m[2]}": move it into the script's function and expose what others call as a configurable window property`);
    }

    // On a site that enforces Trusted Types these throw, and the element is never shown.
    for (const m of stripComments(source).matchAll(/\.(innerHTML|outerHTML|insertAdjacentHTML)\b|document\.write(?:ln)?\s*\(/g)) {
      fail(file, `uses ${m[1] || 'document.write'}: build page elements with createElement and textContent`);
    }

    const replaces = Array.isArray(entry.replaces) ? entry.replaces : [];
    for (const api of replaces) {
      if (!/^[A-Za-z_$][\w$]*\.[A-Za-z_$][\w$]*$/.test(api) || !isReplaced(source, api)) {
        fail(file, `README says it replaces "${api}" but the script does not assign it`);
      }
    }
    for (const m of stripComments(source).matchAll(/window\.([A-Za-z_$][\w$]*)\s*=(?!=)/g)) {
      if (!listed.has(`window ${m[1]}`) && !replaces.includes(`window.${m[1]}`)) {
        fail(file, `assigns window.${m[1]}, which the README lists neither as a define nor as replaced`);
      }
    }
  });
  return { sources, definedBy };
}

// Frames as the host injects them; the README's word is checked separately.
function checkUses(inventory, table, sources, definedBy) {
  const host = inventory.host;
  const frames = (entry) => {
    const row = table.scripts.find((s) => s.file === entry.file);
    return row ? (row.allFrames ? 'all' : 'top') : entry.frames;
  };
  for (const [name, file] of Object.entries(host)) {
    const source = read(path.join(root, file));
    if (source === null || !new RegExp(`(?:^|[^\\w$])${escapeRegExp(name)}(?![\\w$])`, 'm').test(source)) {
      fail('README.md', `host global "${name}" is not found in ${file}`);
    }
    if (definedBy.has(name)) fail('README.md', `"${name}" is listed as a host global and defined by a script`);
  }

  inventory.scripts.forEach((entry, index) => {
    const source = sources.get(entry.file);
    if (source === undefined) return;
    const code = stripComments(source);
    const uses = Array.isArray(entry.uses) ? entry.uses : [];
    for (const name of uses) {
      if (!mentions(code, name)) fail(entry.file, `README says it uses "${name}" but the script does not mention it`);
      if (Object.prototype.hasOwnProperty.call(host, name)) continue;
      if (!definedBy.has(name)) {
        fail(entry.file, `uses "${name}", which no script defines and which is not a host global`);
        continue;
      }
      const owner = definedBy.get(name);
      const definer = inventory.scripts[owner];
      if (owner > index) {
        fail(entry.file, `uses "${name}" from ${definer.file}, which is injected later`);
      } else if (owner !== index && frames(entry) === 'all' && frames(definer) !== 'all') {
        fail(entry.file, `runs in all frames but "${name}" comes from ${definer.file}, which runs in the top document only`);
      } else if (owner !== index && definer.only_with_find) {
        fail(entry.file, `uses "${name}" from ${definer.file}, which is injected only when find is enabled`);
      }
    }
    // The other direction: a global of another script or of the host that this script
    // mentions must be listed, or the checks above would not see the dependency.
    const own = new Set([...definedBy].filter(([, i]) => i === index).map(([name]) => name));
    const known = [...definedBy.keys(), ...Object.keys(host)];
    for (const name of known) {
      if (own.has(name) || uses.includes(name)) continue;
      if (mentions(code, name)) fail(entry.file, `mentions "${name}" but the README does not list it under uses`);
    }
  });

  for (const [name, caller] of Object.entries(inventory.host_calls)) {
    if (!definedBy.has(name)) fail('README.md', `the host calls "${name}" but no script defines it`);
    const source = read(path.join(root, caller));
    if (source === null || !source.includes(`window.${name}`)) {
      fail('README.md', `host call "${name}": window.${name} is not found in ${caller}`);
    }
  }
}

function main() {
  const inventory = readInventory();
  const table = readInjectionTable();
  if (inventory && table) {
    checkOrderAndScopes(inventory, table);
    const { sources, definedBy } = checkScripts(inventory);
    checkUses(inventory, table, sources, definedBy);
  }
  if (problems.length > 0) {
    for (const problem of problems) console.error(`check_scripts: ${problem}`);
    console.error(`check_scripts: ${problems.length} problem(s) in the page scripts or their README inventory`);
    process.exit(1);
  }
  const globals = inventory.scripts.reduce((n, s) => n + (s.defines || []).length, 0);
  console.log(`check_scripts: ${inventory.scripts.length} scripts, ${globals} page globals declared as listed, uses satisfied`);
}

main();
