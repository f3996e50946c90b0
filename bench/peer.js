// The peer in bench/peer.sh: a JavaScript message reader from npm, run in one process over a list of files with
// the default mode's address rule (punctuation blanked, words holding "@" and ".", one trailing dot dropped, the
// same ECMAScript pattern, each address once ignoring ASCII letter case, first spelling wins).
// Usage: node bench/peer.js MODULE_DIR LIST_FILE [every-field]
//   default: the From, To, Subject and Date header lines and the plain-text body, as the command line reads them;
//   every-field: every text the reader gives (recipients, HTML, embedded messages...), as --thorough compares with.
'use strict';
const fs = require('fs');
const path = require('path');

const [moduleDir, listFile, mode] = process.argv.slice(2);
const MsgReader = require(path.resolve(moduleDir, 'node_modules/@kenjiuno/msgreader')).default;
const everyField = mode === 'every-field';

const pattern = new RegExp(
    '^([a-zA-Z0-9_\\-])([a-zA-Z0-9_\\-\\.]*)@(\\[((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\\.){3}|' +
    '((([a-zA-Z0-9\\-]+)\\.)+))([a-zA-Z]{2,}|(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])\\])$');
const blanked = /[,!"#$%&'()*\/:;<=>?\[\\\]^`{|}~\n\r]/g;
// Separators: space, TAB, CR, and LF only right after a CR (LF alone was blanked above, so it never survives).
const separators = /[ \t\r]/;

const seen = new Set();
const out = [];

function harvest(text) {
    const words = text.replace(blanked, ' ').split(separators);
    for (let word of words) {
        if (word.indexOf('@') < 0 || word.indexOf('.') < 0)
            continue;
        if (word.endsWith('.'))
            word = word.slice(0, -1);
        if (word.indexOf('@') < 0 || word.indexOf('.') < 0 || !pattern.test(word))
            continue;
        const key = word.replace(/[A-Z]+/g, (s) => s.toLowerCase());
        if (!seen.has(key)) {
            seen.add(key);
            out.push(word);
        }
    }
}

function headerValue(lines, label) {
    let value = '';
    for (const line of lines) {
        if (line.startsWith(label))
            value += line.slice(line.indexOf(':') + 1).replace(/:/g, '');
    }
    return value.trim();
}

function defaultText(fields) {
    const lines = (fields.headers || '').split(/\r?\n/);
    return 'From: ' + headerValue(lines, 'From: ') + '\r\nTo: ' + headerValue(lines, 'To: ') + '\r\nSubject: ' +
        headerValue(lines, 'Subject: ') + '\r\nDate: ' + headerValue(lines, 'Date: ') + '\r\n\r\n' +
        (fields.body || '') + '\r\n';
}

const decoder = new TextDecoder('utf-8');

// Every text the reader gives, depth first: strings, the HTML body's bytes, recipients, embedded messages.
function everyText(value, texts) {
    if (typeof value === 'string') {
        texts.push(value);
    } else if (value instanceof Uint8Array) {
        return;
    } else if (Array.isArray(value)) {
        for (const item of value)
            everyText(item, texts);
    } else if (value && typeof value === 'object') {
        for (const key of Object.keys(value)) {
            if (key === 'html' && value.html instanceof Uint8Array)
                texts.push(decoder.decode(value.html));
            else
                everyText(value[key], texts);
        }
    }
}

let unreadable = 0;
for (const file of fs.readFileSync(listFile, 'utf8').split('\n')) {
    if (!file)
        continue;
    try {
        const bytes = fs.readFileSync(file);
        const reader = new MsgReader(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
        const fields = reader.getFileData();
        if (fields.error)
            throw new Error(fields.error);
        if (everyField) {
            const texts = [];
            everyText(fields, texts);
            for (const text of texts)
                harvest(text);
        } else {
            harvest(defaultText(fields));
        }
    } catch (e) {
        ++unreadable;
    }
}
process.stdout.write(out.length ? out.join('\n') + '\n' : '');
if (unreadable)
    process.stderr.write(`peer: ${unreadable} files could not be read\n`);
