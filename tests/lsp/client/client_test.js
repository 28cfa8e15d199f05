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
    assert.equal(unknown.severity, lsp.DiagnosticSeverity.Error); // a slip for a known key loses what it holds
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


// Applies LSP text edits to a text (UTF-16 positions, as JavaScript counts).
function applyEdits(text, edits) {
  const offsetOf = ({ line, character }) => {
    let at = 0;
    for (let i = 0; i < line; i++) at = text.indexOf('\n', at) + 1;
    return at + character;
  };
  const sorted = [...edits].sort((a, b) => offsetOf(b.range.start) - offsetOf(a.range.start));
  for (const edit of sorted)
    text = text.slice(0, offsetOf(edit.range.start)) + edit.newText + text.slice(offsetOf(edit.range.end));
  return text;
}

// One server over the scratch folder with the pipeline and the session open.
async function withFeatures(body) {
  const server = start();
  await initialize(server, ['utf-16']);
  const pipeline = textOf('pipeline_preview.json');
  const session = textOf('session_preview.json');
  await open(server, 'pipeline_preview.json', pipeline);
  await open(server, 'session_preview.json', session);
  await server.published(uriOf('pipeline_preview.json'), () => true, 'at all');
  const at = (name, text, needle, shift = 1, after = 0) => {
    const position = positionOf(text, needle, 'utf-16', after);
    return { textDocument: { uri: uriOf(name) }, position: { line: position.line, character: position.character + shift } };
  };
  await body({ server, pipeline, session, at, request: (type, params) => server.connection.sendRequest(type, params) });
  await server.connection.sendRequest(lsp.ShutdownRequest.type);
  await server.connection.sendNotification(lsp.ExitNotification.type);
  assert.equal(await server.exited, 0);
}

const labels = (list) => (Array.isArray(list) ? list : list.items).map((item) => item.label).sort();

test('completion: keys a class takes, and the names that go in a value', async () => {
  await withFeatures(async ({ server, pipeline, session, at, request }) => {
    const linkages = pipeline.indexOf('"linkages"');
    // A link end's node: the pipeline's node ids.
    let items = await request(lsp.CompletionRequest.type, at('pipeline_preview.json', pipeline, '"raw_denoise"', 2, linkages));
    assert.ok(labels(items).includes('face_detect') && labels(items).includes('sensor_frontend'), JSON.stringify(labels(items)));
    // The "from" end's port: the output ports of its node.
    const scaler = pipeline.indexOf('"name": "scaler"', linkages);
    items = await request(lsp.CompletionRequest.type, at('pipeline_preview.json', pipeline, '"preview_out"', 2, scaler));
    assert.deepEqual(labels(items), ['main_out', 'preview_out', 'thumb_out']);
    // The item replaces the whole text, quotes included.
    const item = items.items.find((i) => i.label === 'main_out');
    assert.equal(item.textEdit.newText, '"main_out"');
    // A session's pipelines: the pipeline names of the set.
    items = await request(lsp.CompletionRequest.type, at('session_preview.json', session, '"pipeline_video"', 2));
    assert.deepEqual(labels(items), ['pipeline_capture', 'pipeline_preview', 'pipeline_video']);
    // A stream's direction: the library's own texts.
    items = await request(lsp.CompletionRequest.type, at('session_preview.json', session, '"output"', 2));
    assert.ok(labels(items).includes('output') && labels(items).length > 1, JSON.stringify(labels(items)));

    // Keys, in a file being typed (no valid JSON): those the node lacks.
    const typing = '{"name": "p", "nodes": [{"id": "a", "';
    await open(server, 'typing.json', typing);
    items = await request(lsp.CompletionRequest.type,
                          { textDocument: { uri: uriOf('typing.json') }, position: { line: 0, character: typing.length } });
    const keys = labels(items);
    assert.ok(keys.includes('type') && keys.includes('outputs') && !keys.includes('id'), JSON.stringify(keys));
    const outputs = items.items.find((i) => i.label === 'outputs');
    assert.match(outputs.documentation.value, /"outputs" in a node/);
    assert.equal(outputs.textEdit.newText, '"outputs": ');
  });
});

test('hover: a key, a node id and a finding', async () => {
  await withFeatures(async ({ server, pipeline, at, request }) => {
    let hover = await request(lsp.HoverRequest.type, at('pipeline_preview.json', pipeline, '"rootNodes"', 2));
    assert.match(hover.contents.value, /"rootNodes" in a pipeline: an array of texts/);
    assert.match(hover.contents.value, /Left out:\* rootNodes gets no entries/);
    const linkages = pipeline.indexOf('"linkages"');
    hover = await request(lsp.HoverRequest.type, at('pipeline_preview.json', pipeline, '"scaler"', 2, linkages));
    assert.match(hover.contents.value, /node `scaler` \(isp\)/);
    assert.match(hover.contents.value, /outputs: main_out, preview_out, thumb_out/);
    assert.match(hover.contents.value, /in the catalogue nodes\.json/);
    // A misspelt key: the rule's help from the rule table.
    const broken = pipeline.replace('"rootNodes"', '"rootnodes"');
    await change(server, 'pipeline_preview.json', 2, [{ text: broken }]);
    hover = await request(lsp.HoverRequest.type, at('pipeline_preview.json', broken, '"rootnodes"', 2));
    assert.match(hover.contents.value, /\*\*unknown-key\*\*/);
    assert.match(hover.contents.value, /Wrong:/);
  });
});

test('go to definition and references across the set', async () => {
  await withFeatures(async ({ pipeline, session, at, request }) => {
    const linkages = pipeline.indexOf('"linkages"');
    // A link end's node: the pipeline's own node.
    let found = await request(lsp.DefinitionRequest.type, at('pipeline_preview.json', pipeline, '"demosaic"', 2, linkages));
    assert.equal(found.length, 1);
    assert.equal(found[0].uri, uriOf('pipeline_preview.json'));
    const node = positionOf(pipeline, '"demosaic"', 'utf-16');
    assert.deepEqual(found[0].range.start, { line: node.line, character: node.character + 1 });
    // A pipeline's node: its catalogue entry.
    found = await request(lsp.DefinitionRequest.type, at('pipeline_preview.json', pipeline, '"demosaic"', 2));
    assert.equal(found.length, 1);
    assert.equal(found[0].uri, uriOf('nodes.json'));
    // A session's pipeline: the pipeline file.
    found = await request(lsp.DefinitionRequest.type, at('session_preview.json', session, '"pipeline_video"', 2));
    assert.deepEqual(found.map((l) => l.uri), [uriOf('pipeline_video.json')]);

    const references = await request(lsp.ReferencesRequest.type, {
      ...at('pipeline_preview.json', pipeline, '"demosaic"', 2), context: { includeDeclaration: true } });
    const files = [...new Set(references.map((l) => path.basename(l.uri)))].sort();
    assert.ok(files.includes('nodes.json') && files.includes('pipeline_preview.json'), JSON.stringify(files));
    // The node, and the two link ends that name it, in this pipeline.
    assert.equal(references.filter((l) => l.uri === uriOf('pipeline_preview.json')).length, 3);
  });
});

test('rename a node id across the set, refused where the name is taken', async () => {
  await withFeatures(async ({ pipeline, at, request }) => {
    const where = at('pipeline_preview.json', pipeline, '"demosaic"', 2);
    const prepared = await request(lsp.PrepareRenameRequest.type, where);
    assert.equal(prepared.placeholder, 'demosaic');
    const edit = await request(lsp.RenameRequest.type, { ...where, newName: 'debayer' });
    const files = Object.keys(edit.changes).map((uri) => path.basename(uri)).sort();
    assert.ok(files.includes('nodes.json') && files.includes('pipeline_preview.json'), JSON.stringify(files));
    // Applied, the set stays consistent: the pipeline is still clean.
    const renamed = applyEdits(pipeline, edit.changes[uriOf('pipeline_preview.json')]);
    assert.equal(renamed, pipeline.replaceAll('"demosaic"', '"debayer"'));
    // The disk is untouched: the editor applies the edit.
    assert.equal(textOf('nodes.json'), fs.readFileSync(path.join(examples, 'nodes.json'), 'utf8'));
    await assert.rejects(request(lsp.RenameRequest.type, { ...where, newName: 'scaler' }),
                         (error) => error.code === lsp.LSPErrorCodes.RequestFailed && /taken/.test(error.message));
  });
});

test('document symbols: nodes with their ports, links; a session with its pipelines and streams', async () => {
  await withFeatures(async ({ request }) => {
    const symbols = await request(lsp.DocumentSymbolRequest.type, { textDocument: { uri: uriOf('pipeline_preview.json') } });
    const scaler = symbols.find((s) => s.name === 'scaler');
    assert.equal(scaler.detail, 'isp');
    assert.deepEqual(scaler.children.map((c) => c.name), ['yuv_in', 'main_out', 'preview_out', 'thumb_out']);
    assert.ok(symbols.some((s) => s.name === 'scaler:preview_out -> preview_sink:yuv_in'));
    const [session] = await request(lsp.DocumentSymbolRequest.type, { textDocument: { uri: uriOf('session_preview.json') } });
    assert.equal(session.name, 'session_preview');
    assert.deepEqual(session.children.filter((c) => c.detail === 'pipeline').map((c) => c.name),
                     ['pipeline_preview', 'pipeline_video']);
    assert.equal(session.children.filter((c) => c.name === 'output stream').length, 4);
  });
});

test('code actions: the fixes of a finding, and all safe fixes of the file', async () => {
  await withFeatures(async ({ server, pipeline, request }) => {
    const broken = pipeline.replace('"outputs": ["raw_out", "stats_out"]', '"Outputs": ["raw_out", "stats_out"]')
                           .replace('"rootNodes"', '"rootnodes"');
    await change(server, 'pipeline_preview.json', 2, [{ text: broken }]);
    const params = await server.published(uriOf('pipeline_preview.json'), (p) => p.version === 2, 'for version 2');
    const unknown = params.diagnostics.find((d) => d.code === 'unknown-key' && /Outputs/.test(d.message));
    assert.ok(unknown, JSON.stringify(params.diagnostics));
    const actions = await request(lsp.CodeActionRequest.type, {
      textDocument: { uri: uriOf('pipeline_preview.json') }, range: unknown.range, context: { diagnostics: [unknown] } });
    const quick = actions.find((a) => a.kind === 'quickfix');
    assert.ok(quick && quick.isPreferred, JSON.stringify(actions));
    assert.equal(quick.diagnostics[0].code, 'unknown-key');
    const all = actions.find((a) => a.kind === 'source.fixAll.moxcfg');
    assert.ok(all, JSON.stringify(actions));
    const fixed = applyEdits(broken, all.edit.changes[uriOf('pipeline_preview.json')]);
    assert.equal(fixed, pipeline);
    await change(server, 'pipeline_preview.json', 3, [{ text: fixed }]);
    await server.published(uriOf('pipeline_preview.json'), (p) => p.version === 3 && p.diagnostics.length === 0, 'clean');
  });
});

test('related places become related information', async () => {
  await withFeatures(async ({ server, pipeline }) => {
    // Two nodes with one id: the second is reported, the first is a note.
    const doubled = pipeline.replace('"id": "tone_mapper"', '"id": "demosaic"');
    await change(server, 'pipeline_preview.json', 2, [{ text: doubled }]);
    const params = await server.published(uriOf('pipeline_preview.json'), (p) => p.version === 2, 'for version 2');
    const related = params.diagnostics.flatMap((d) => d.relatedInformation || []);
    assert.ok(related.length > 0, JSON.stringify(params.diagnostics));
    for (const note of related) assert.ok(note.location.uri.startsWith('file://') && note.message.length > 0);
  });
});


test('a folder divided into sets by its project file: the same findings as moxcfg check', async () => {
  // Two sets of one folder: the preview session without the video pipeline
  // it names, the capture side with all three pipelines; a package.json of
  // no kind, which neither checks.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'moxcfg-lsp-sets-'));
  for (const name of fs.readdirSync(scratch))
    if (name.endsWith('.json')) fs.copyFileSync(path.join(scratch, name), path.join(folder, name));
  fs.writeFileSync(path.join(folder, 'moxcfg.json'), JSON.stringify({
    sets: [
      { name: 'preview', files: ['nodes.json', 'pipeline_preview.json', 'session_preview.json'] },
      { name: 'capture', files: ['nodes.json', 'pipeline_*.json', 'session_capture.json', '*.json'] },
    ],
  }));
  fs.writeFileSync(path.join(folder, 'package.json'), '{"private": true, "dependencies": {}}\n');
  const checked = cp.spawnSync(command[0], [...command.slice(1), 'check', '--format', 'json', folder],
                               { encoding: 'utf8' });
  const expected = JSON.parse(checked.stdout);

  const server = start();
  await server.connection.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid, rootUri: null, workspaceFolders: [{ uri: 'file://' + folder, name: 'sets' }],
    capabilities: { general: { positionEncodings: ['utf-32'] } },
  });
  await server.connection.sendNotification(lsp.InitializedNotification.type, {});
  const names = ['session_preview.json', 'session_capture.json', 'pipeline_video.json', 'package.json'];
  for (const name of names)
    await server.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: 'file://' + path.join(folder, name), languageId: 'json', version: 1,
                      text: fs.readFileSync(path.join(folder, name), 'utf8') },
    });
  for (const name of names) {
    const uri = 'file://' + path.join(folder, name);
    const params = await server.published(uri, () => true, 'at all');
    const got = params.diagnostics.map((d) => `${d.code}@${d.range.start.line + 1}:${d.range.start.character + 1}`).sort();
    const want = expected.filter((f) => path.basename(f.file) === name).map((f) => `${f.rule}@${f.line}:${f.column}`).sort();
    assert.deepEqual(got, want, name);
  }
  // The preview set lacks the video pipeline its session names.
  const preview = await server.published('file://' + path.join(folder, 'session_preview.json'), () => true, 'at all');
  assert.ok(preview.diagnostics.some((d) => d.code === 'unknown-pipeline'), JSON.stringify(preview));
  await server.connection.sendRequest(lsp.ShutdownRequest.type);
  await server.connection.sendNotification(lsp.ExitNotification.type);
  assert.equal(await server.exited, 0);
  fs.rmSync(folder, { recursive: true, force: true });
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
