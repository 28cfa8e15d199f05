-- Neovim's own client against moxcfg lsp, headless. run_nvim_test.sh starts
-- it in a scratch copy of the examples, with the snippet from
-- docs/editors.md already sourced and moxcfg on the PATH. Each check that
-- fails is printed; Neovim exits with status 1 if any did.
local failures = 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write('FAIL: ' .. what .. '\n')
  else
    io.stderr:write('ok: ' .. what .. '\n')
  end
end

-- A link to a port that the node does not have, in a pipeline opened the
-- way a user opens it.
vim.cmd('edit pipeline_preview.json')
local buf = vim.api.nvim_get_current_buf()
vim.api.nvim_buf_set_option(buf, 'filetype', 'json')
local lines = vim.api.nvim_buf_get_lines(buf, 0, -1, false)
local port_line
for i, line in ipairs(lines) do
  if line:find('"port": "stats_in"', 1, true) then
    port_line = i - 1
    vim.api.nvim_buf_set_lines(buf, port_line, port_line + 1, false,
                               { (line:gsub('stats_in', 'stats_inn')) })
    break
  end
end

local got = vim.wait(10000, function()
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    if d.code == 'unknown-port' then return true end
  end
  return false
end, 50)
check(got, 'the unknown port is shown as a diagnostic')
for _, d in ipairs(vim.diagnostic.get(buf)) do
  if d.code == 'unknown-port' then
    check(d.lnum == port_line, 'on the line of the port (' .. d.lnum .. ')')
    check(d.severity == vim.diagnostic.severity.ERROR, 'as an error')
  end
end

-- Repaired again, the diagnostics go.
vim.api.nvim_buf_set_lines(buf, port_line, port_line + 1, false, { lines[port_line + 1] })
check(vim.wait(10000, function() return #vim.diagnostic.get(buf) == 0 end, 50),
      'the repaired file has no diagnostics')

-- The first line (0-based) at or after from whose text has needle, and
-- the needle's 0-based column there.
local function find(needle, from)
  local all = vim.api.nvim_buf_get_lines(0, 0, -1, false)
  for i = (from or 0) + 1, #all do
    local col = all[i]:find(needle, 1, true)
    if col then return i - 1, col - 1 end
  end
end

-- Completion at the port of the link from "scaler": its output ports.
local linkages = find('"linkages"')
local port_row, port_col = find('"port": "preview_out"', linkages)
port_col = port_col + #'"port": "'
local responses = vim.lsp.buf_request_sync(buf, 'textDocument/completion', {
  textDocument = { uri = vim.uri_from_bufnr(buf) },
  position = { line = port_row, character = port_col },
}, 10000) or {}
local labels = {}
for _, response in pairs(responses) do
  local result = response.result or {}
  for _, item in ipairs(result.items or result) do table.insert(labels, item.label) end
end
table.sort(labels)
check(table.concat(labels, ',') == 'main_out,preview_out,thumb_out',
      'completion offers the output ports of scaler (' .. table.concat(labels, ',') .. ')')

-- Go to definition from a link end to the pipeline's node, then from the
-- node to its entry in the catalogue, which Neovim opens.
local end_row, end_col = find('"name": "demosaic"', linkages)
vim.api.nvim_win_set_cursor(0, { end_row + 1, end_col + #'"name": "' + 1 })
vim.lsp.buf.definition()
local node_row = find('"id": "demosaic"')
check(vim.wait(10000, function() return vim.api.nvim_win_get_cursor(0)[1] == node_row + 1 end, 50),
      'definition jumps from the link end to the node (line ' .. node_row + 1 .. ')')
vim.lsp.buf.definition()
check(vim.wait(10000, function() return vim.api.nvim_buf_get_name(0):match('nodes%.json$') ~= nil end, 50),
      'definition jumps from the node to the catalogue')
local catalogue_row = vim.api.nvim_win_get_cursor(0)[1]
check(vim.api.nvim_buf_get_lines(0, catalogue_row - 1, catalogue_row, false)[1]:find('"demosaic"', 1, true) ~= nil,
      'onto the catalogue entry of demosaic')

vim.lsp.stop_client(vim.lsp.get_active_clients())
vim.wait(2000, function() return #vim.lsp.get_active_clients() == 0 end, 50)
if failures > 0 then
  vim.cmd('cquit 1')
else
  vim.cmd('qall!')
end
