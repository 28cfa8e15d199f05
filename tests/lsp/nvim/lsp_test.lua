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

vim.lsp.stop_client(vim.lsp.get_active_clients())
vim.wait(2000, function() return #vim.lsp.get_active_clients() == 0 end, 50)
if failures > 0 then
  vim.cmd('cquit 1')
else
  vim.cmd('qall!')
end
