// Drives moxcfg lsp with VS Code's own protocol library, as VS Code would:
// node client_test.js EXAMPLES_DIR MOXCFG_COMMAND...
// Works on a copy of the example files in a scratch folder; the server
// reads that folder and never writes to it.
'use strict';

const assert = require('node:assert/strict');
const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const [examples, ...command] = process.argv.slice(2);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'moxcfg-lsp-'));
for (const name of fs.readdirSync(examples))
  if (name.endsWith('.json')) fs.copyFileSync(path.join(examples, name), path.join(scratch, name));
const uriOf = (name) => 'file://' + path.join(scratch, name);
const textOf = (name) => fs.readFileSync(path.join(scratch, name), 'utf8');

// One server process and its connection.
function start() {
  const child = cp.spawn(command[0], [...command.slice(1), 'lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout),
                                                 new rpc.StreamMessageWriter(child.stdin));
  const diagnostics = new Map(); // uri to the last params published
  const waiters = [];
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, (params) => {
    diagnostics.set(params.uri, params);
    for (const waiter of waiters.splice(0)) waiter();
  });
  connection.listen();
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  // Resolves once uri's diagnostics satisfy test; fails after a while.
  async function published(uri, test, what) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const last = diagnostics.get(uri);
      if (last && test(last)) return last;
      if (Date.now() > deadline)
        assert.fail(`no diagnostics ${what} for ${uri}; last: ${JSON.stringify(last)}`);
      await new Promise((resolve) => { waiters.push(resolve); setTimeout(resolve, 200); });
    }
  }
  return { child, connection, published, exited };
}

function codes(params) { return params.diagnostics.map((d) => d.code).sort(); }

async function initialize(server, encodings) {
  const result = await server.connection.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid,
    rootUri: 'file://' + scratch,
    workspaceFolders: [{ uri: 'file://' + scratch, name: 'examples' }],
    capabilities: { general: { positionEncodings: encodings } },
  });
  await server.connection.sendNotification(lsp.InitializedNotification.type, {});
  return result;
}

function open(server, name, text, version = 1) {
  return server.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: uriOf(name), languageId: 'json', version, text },
  });
}

function change(server, name, version, contentChanges) {
  return server.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri: uriOf(name), version }, contentChanges,
  });
}

// The position of the first match of needle in text, counted in encoding.
function positionOf(text, needle, encoding, after = 0) {
  const index = text.indexOf(needle, after);
  assert.ok(index >= 0, `${needle} not found`);
  const lines = text.slice(0, index).split('\n');
  const last = lines[lines.length - 1];
  const character = encoding === 'utf-32' ? [...last].length : last.length;
  return { line: lines.length - 1, character };
}

const tests = [];
function test(name, body) { tests.push({ name, body }); }

test('lifecycle, errors and the default encoding', async () => {
  const server = start();
  const result = await initialize(server, undefined);
  assert.equal(result.capabilities.positionEncoding, 'utf-16');
  await assert.rejects(server.connection.sendRequest('moxcfg/noSuchMethod', {}),
                       (error) => error.code === lsp.ErrorCodes.MethodNotFound);
  await server.connection.sendNotification('moxcfg/noSuchNotification', {});
  await server.connection.sendRequest(lsp.ShutdownRequest.type);
  await server.connection.sendNotification(lsp.ExitNotification.type);
  assert.equal(await server.exited, 0);
});

test('exit without shutdown is status 1', async () => {
  const server = start();
  await initialize(server, ['utf-16']);
  await server.connection.sendNotification(lsp.ExitNotification.type);
  assert.equal(await server.exited, 1);
});

for (const encoding of ['utf-16', 'utf-32']) {
  test(`diagnostics and incremental edits in ${encoding}`, async () => {
    const server = start();
    const result = await initialize(server, [encoding]);
    assert.equal(result.capabilities.positionEncoding, encoding);
    const name = 'pipeline_preview.json';
    // An astral character before the mistake: its width differs between
    // the encodings, so a miscount puts the range elsewhere.
    const text = textOf(name).replace('"Apache-2.0"', '"Apache-2.0 \u{1F4F7}", "Nmae": 1');
    await open(server, name, text, 1);
    let params = await server.published(uriOf(name), (p) => p.version === 1, 'for version 1');
    const unknown = params.diagnostics.find((d) => d.code === 'unknown-key');
    assert.ok(unknown, JSON.stringify(params));
    assert.deepEqual(unknown.range.start, positionOf(text, '"Nmae"', encoding));
    assert.equal(unknown.severity, lsp.DiagnosticSeverity.Warning);
    assert.equal(unknown.source, 'moxcfg');

    // Removing "Nmae": 1 by an incremental edit leaves the file clean.
    const from = positionOf(text, ", \"Nmae\"", encoding);
    await change(server, name, 2, [{
      range: { start: from, end: { line: from.line, character: from.character + ", \"Nmae\": 1".length } },
      text: '',
    }]);
    params = await server.published(uriOf(name), (p) => p.version === 2, 'for version 2');
    assert.deepEqual(codes(params), []);

    // A full replacement with broken JSON.
    await change(server, name, 3, [{ text: '{"name": ' }]);
    params = await server.published(uriOf(name), (p) => p.version === 3, 'for version 3');
    assert.deepEqual(codes(params), ['json-syntax']);
    assert.equal(params.diagnostics[0].severity, lsp.DiagnosticSeverity.Error);

    await server.connection.sendRequest(lsp.ShutdownRequest.type);
    await server.connection.sendNotification(lsp.ExitNotification.type);
    assert.equal(await server.exited, 0);
  });
}

test('a change in the catalogue updates the pipeline that uses it', async () => {
  const server = start();
  await initialize(server, ['utf-16']);
  await open(server, 'pipeline_preview.json', textOf('pipeline_preview.json'));
  let params = await server.published(uriOf('pipeline_preview.json'), () => true, 'at all');
  assert.deepEqual(codes(params), []);
  // The catalogue is read from the disk until it is opened; then the
  // editor's text wins.
  const nodes = textOf('nodes.json');
  await open(server, 'nodes.json', nodes);
  const at = positionOf(nodes, '"raw_denoise"', 'utf-16');
  await change(server, 'nodes.json', 2, [{
    range: { start: { line: at.line, character: at.character + 1 },
             end: { line: at.line, character: at.character + 4 } },
    text: 'RAW',
  }]);
  params = await server.published(uriOf('pipeline_preview.json'), (p) => codes(p).includes('unknown-node'),
                                  'with unknown-node');
  // Closing the catalogue brings back the disk's, and the pipeline is clean.
  await server.connection.sendNotification(lsp.DidCloseTextDocumentNotification.type,
                                           { textDocument: { uri: uriOf('nodes.json') } });
  params = await server.published(uriOf('pipeline_preview.json'), (p) => codes(p).length === 0, 'clean');
  await server.connection.sendRequest(lsp.ShutdownRequest.type);
  await server.connection.sendNotification(lsp.ExitNotification.type);
  assert.equal(await server.exited, 0);
});

test('a file changed on the disk is read again', async () => {
  const server = start();
  await initialize(server, ['utf-16']);
  await open(server, 'pipeline_preview.json', textOf('pipeline_preview.json'));
  await server.published(uriOf('pipeline_preview.json'), (p) => codes(p).length === 0, 'clean');
  fs.writeFileSync(path.join(scratch, 'nodes.json'), textOf('nodes.json').replace('"demosaic"', '"demosaik"'));
  await server.connection.sendNotification(lsp.DidChangeWatchedFilesNotification.type, {
    changes: [{ uri: uriOf('nodes.json'), type: lsp.FileChangeType.Changed }],
  });
  await server.published(uriOf('pipeline_preview.json'), (p) => codes(p).includes('unknown-node'),
                         'with unknown-node');
  fs.copyFileSync(path.join(examples, 'nodes.json'), path.join(scratch, 'nodes.json'));
  await server.connection.sendRequest(lsp.ShutdownRequest.type);
  await server.connection.sendNotification(lsp.ExitNotification.type);
  assert.equal(await server.exited, 0);
});

(async () => {
  let failed = 0;
  for (const { name, body } of tests) {
    try {
      await body();
      console.log(`ok - ${name}`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name}\n${error.stack}`);
    }
  }
  fs.rmSync(scratch, { recursive: true, force: true });
  process.exit(failed === 0 ? 0 : 1);
})();
