// Every bundled example validates against the schema that `moxcfg schema`
// prints for its kind, checked by ajv; and a misspelt key or a value of the
// wrong type fails it, at the key at fault.
//
//   node validate_examples.js EXAMPLES_DIR MOXCFG_COMMAND...
//
// MOXCFG_COMMAND is moxcfg's path, after an emulator's under a cross build.

'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const Ajv2020 = require('ajv/dist/2020');

const [examplesDir, program, ...programArgs] = process.argv.slice(2);

// Which kind each example file is, by the start of its name.
const kindsByPrefix = [
  ['nodes', 'nodes'],
  ['pipeline_', 'pipeline'],
  ['session_', 'session'],
  ['plugin', 'plugin'],
  ['target', 'target'],
  ['propctrl', 'propctrl'],
];

// strict: a keyword ajv does not know, or a type that contradicts its
// keywords, is an error in the schema rather than something ignored.
const ajv = new Ajv2020({ allErrors: true, strict: true });
const validators = new Map();
function validatorFor(kind) {
  if (!validators.has(kind)) {
    const text = execFileSync(program, [...programArgs, 'schema', kind], {
      encoding: 'utf8',
    });
    validators.set(kind, ajv.compile(JSON.parse(text)));
  }
  return validators.get(kind);
}

function errorsOf(kind, document) {
  const validate = validatorFor(kind);
  return validate(document) ? [] : validate.errors;
}

let passed = 0;
let failed = 0;
function check(name, body) {
  try {
    body();
    passed++;
    console.log(`ok ${name}`);
  } catch (error) {
    failed++;
    console.log(`FAILED ${name}\n${error.message}`);
  }
}

const examples = fs.readdirSync(examplesDir).filter((name) => name.endsWith('.json')).sort();
check('there are examples of every kind', () => {
  for (const [prefix] of kindsByPrefix)
    assert.ok(examples.some((name) => name.startsWith(prefix)), `no example starts with ${prefix}`);
});
for (const name of examples) {
  check(`${name} is valid against its schema`, () => {
    const entry = kindsByPrefix.find(([prefix]) => name.startsWith(prefix));
    assert.ok(entry, `${name}: no kind known for this example; add its prefix to the table`);
    const document = JSON.parse(fs.readFileSync(path.join(examplesDir, name), 'utf8'));
    assert.deepEqual(errorsOf(entry[1], document), [], name);
  });
}

// Faulty files: each fails at the place named, for the reason named.
const faulty = [
  {
    name: 'a misspelt key in a plugin case',
    kind: 'plugin',
    document: { Plugin: { usecase: { Plugin_list: [{ name: 'p', bufTyp: 1 }] } } },
    instancePath: '/Plugin/usecase/Plugin_list/0',
    keyword: 'additionalProperties',
    params: { additionalProperty: 'bufTyp' },
  },
  {
    name: 'a key in the wrong letter case at the top level',
    kind: 'pipeline',
    document: { Name: 'preview', nodes: [] },
    instancePath: '',
    keyword: 'additionalProperties',
    params: { additionalProperty: 'Name' },
  },
  {
    name: 'a text where a node takes an integer',
    kind: 'nodes',
    document: { nodes: [{ id: 'isp', node_major: '2' }] },
    instancePath: '/nodes/0/node_major',
    keyword: 'type',
    params: { type: 'integer' },
  },
  {
    name: 'a text where a pipeline takes an array',
    kind: 'pipeline',
    document: { rootNodes: 'isp' },
    instancePath: '/rootNodes',
    keyword: 'type',
    params: { type: 'array' },
  },
  {
    name: 'an integer past 32 bits',
    kind: 'session',
    document: { session: { usecase: { stream_list: [{ dir: 'output', max_width: 4294967296 }] } } },
    instancePath: '/session/usecase/stream_list/0/max_width',
    keyword: 'maximum',
    params: { comparison: '<=', limit: 2147483647 },
  },
  {
    name: 'an unknown stream format',
    kind: 'session',
    document: { session: { usecase: { stream_list: [{ dir: 'output', formats: ['nv12'] }] } } },
    instancePath: '/session/usecase/stream_list/0/formats/0',
    keyword: 'enum',
  },
  {
    name: 'an unknown stream direction',
    kind: 'session',
    document: { session: { usecase: { stream_list: [{ dir: 'Output' }] } } },
    instancePath: '/session/usecase/stream_list/0/dir',
    keyword: 'enum',
  },
  {
    name: 'a stream without a direction',
    kind: 'session',
    document: { session: { usecase: { stream_list: [{ formats: ['NV12'] }] } } },
    instancePath: '/session/usecase/stream_list/0',
    keyword: 'required',
    params: { missingProperty: 'dir' },
  },
];
for (const fault of faulty) {
  check(`${fault.name} fails its schema`, () => {
    const errors = errorsOf(fault.kind, fault.document);
    assert.equal(errors.length, 1, JSON.stringify(errors));
    const [error] = errors;
    assert.equal(error.instancePath, fault.instancePath);
    assert.equal(error.keyword, fault.keyword);
    if (fault.params)
      assert.deepEqual(error.params, fault.params);
  });
}

check('a node\'s "priv" takes any JSON value', () => {
  for (const priv of [null, 1.5, 'text', [1, 'a'], { any: { nested: [true] } }])
    assert.deepEqual(errorsOf('nodes', { nodes: [{ id: 'isp', priv }] }), [], JSON.stringify(priv));
});

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
