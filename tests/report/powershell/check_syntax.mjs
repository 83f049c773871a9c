// Parses PowerShell completion scripts with tree-sitter's PowerShell grammar
// and fails on a syntax error, naming its line and column. Each script must
// register a native argument completer for the names given, and each of a
// table of broken copies of it must be caught.
//   node check_syntax.mjs <script>=<command name>[,<command name>...]...
// Ends with 77 (skipped) when the parser is not installed: `npm ci` in this
// folder installs it.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { setFlagsFromString } from 'node:v8';

// The grammar is a large WebAssembly module: V8's baseline compiler alone
// takes a fraction of a second for it, its optimising one many seconds.
setFlagsFromString('--liftoff-only');

let Parser, Language;
try {
    ({ Parser, Language } = await import('web-tree-sitter'));
} catch {
    // .ci/run says why its `npm ci` failed.
    const failure = process.env.KORVANEX_NPM_CI_FAILURE;
    console.log(failure ? `SKIPPED: the PowerShell parser is not installed: ${failure}`
                        : 'SKIPPED: the PowerShell parser is not installed: run `npm ci` in tests/report/powershell' +
                          ' (.ci/run does)');
    process.exit(77);
}
const require = createRequire(import.meta.url);
await Parser.init();
const parser = new Parser();
parser.setLanguage(await Language.load(require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm')));

// The first ERROR or MISSING node, as "line:column: what", or "".
function firstError(node) {
    if (node.isMissing) return `${node.startPosition.row + 1}:${node.startPosition.column + 1}: missing ${node.type}`;
    if (node.type === 'ERROR') {
        return `${node.startPosition.row + 1}:${node.startPosition.column + 1}: cannot parse ` +
               JSON.stringify(node.text.split('\n')[0].slice(0, 60));
    }
    for (const child of node.children) {
        const found = firstError(child);
        if (found) return found;
    }
    return '';
}
function syntaxError(text) {
    const root = parser.parse(text).rootNode;
    return root.hasError ? firstError(root) || 'a syntax error' : '';
}

// The Register-ArgumentCompleter commands: their parameters and the other words.
function completers(node, found = []) {
    if (node.type === 'command' && node.childForFieldName('command_name')?.text === 'Register-ArgumentCompleter') {
        const elements = node.childForFieldName('command_elements');
        const words = elements ? elements.namedChildren.filter((child) => child.type !== 'command_argument_sep') : [];
        found.push({
            parameters: words.filter((word) => word.type === 'command_parameter').map((word) => word.text),
            text: elements ? elements.text : '',
        });
    }
    for (const child of node.namedChildren) completers(child, found);
    return found;
}

// Broken copies: what a slip of the hand leaves.
const breakages = [
    ['the last closing brace dropped', (text) => text.replace(/\}\s*$/, '\n')],
    ['a stray closing brace', (text) => `${text}}\n`],
    ['a quote left open', (text) => text.replace(/'(--[a-z-]+)'/, "'$1")],
    ['a parenthesis left open', (text) => text.replace(/if \((\$\w+) -eq/, 'if (($1 -eq')],
    ['a comma dropped from param()', (text) => text.replace(/param\((\$\w+), /, 'param($1 ')],
    ['a type name left open', (text) => text.replace('[System.Management.Automation.CompletionResult]',
                                                     '[System.Management.Automation.CompletionResult')],
];

let failures = 0;
function fail(message) {
    console.log(`FAIL: ${message}`);
    failures += 1;
}
for (const argument of process.argv.slice(2)) {
    const [file, names] = argument.split('=');
    const text = readFileSync(file, 'utf8');
    const error = syntaxError(text);
    if (error) fail(`${file}:${error}`);
    if (/[^\x09\x0a\x0d\x20-\x7e]/.test(text)) fail(`${file} is not plain ASCII`);
    const registered = completers(parser.parse(text).rootNode);
    if (registered.length !== 1) fail(`${file} registers ${registered.length} completers, not 1`);
    for (const { parameters, text: words } of registered) {
        for (const parameter of ['-Native', '-CommandName', '-ScriptBlock']) {
            if (!parameters.includes(parameter)) fail(`${file}: Register-ArgumentCompleter without ${parameter}`);
        }
        for (const name of (names || '').split(',').filter(Boolean)) {
            if (!words.includes(`'${name}'`)) fail(`${file}: no completer for ${name}`);
        }
    }
    for (const [what, breakage] of breakages) {
        const broken = breakage(text);
        if (broken === text) {
            fail(`${file}: cannot make a copy with ${what}`);
            continue;
        }
        if (!syntaxError(broken)) fail(`${file} with ${what} parses without an error`);
        else console.log(`${file} with ${what}: caught (${syntaxError(broken)})`);
    }
    if (!error) console.log(`${file}: parses, registers a native completer for ${names}`);
}
process.exit(failures ? 1 : 0);
