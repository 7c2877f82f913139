// Encodes and decodes the table of texts with Hugging Face's tokenizers library
// (npm package "tokenizers") and writes what our reader must produce.
//
//   node make-expected-ids.mjs <folder of the real tokenizer.json>
//
// Run it where "tokenizers" is installed (npm install tokenizers@0.23.2 in a
// temporary folder); writes expected-ids.json beside this script, and
// small/expected-ids.json for the small tokenizer in small/. The chat renders
// come from expected-renders.json (make-expected-renders.py first).

import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(join(process.cwd(), 'package.json'));
const { Tokenizer } = require('tokenizers');
const here = dirname(fileURLToPath(import.meta.url));

// A text of exactly 5,000 code points in several scripts, for the long case.
function longText() {
    const paragraph =
        'The harbour was quiet at dawn; gulls circled over 42 fishing boats. ' +
        'Le café était fermé, mais la boulangerie sentait le pain chaud. ' +
        '港口的早晨很安静。今日は晴れです。오늘은 맑아요. ' +
        'Привет из Москвы! Γεια σου κόσμε. مرحبا. नमस्ते. שלום. สวัสดี. ' +
        '👋🏽 👨‍👩‍👧 🇳🇴 — “quotes”, tabs\tand  double  spaces.\n' +
        'if (x > 0) { return f(x); }  // code\n\n';
    let points = [];
    while (points.length < 5000)
        points = points.concat(Array.from(paragraph));
    return points.slice(0, 5000).join('');
}

const TEXTS = [
    ['plain English', "The quick brown fox jumps over the lazy dog. It wasn't me!"],
    ['leading spaces', '   leading spaces'],
    ['trailing spaces', 'trailing spaces   '],
    ['repeated spaces', 'one  two   three    four'],
    ['single space', ' '],
    ['40 line breaks', '\n'.repeat(40)],
    ['40 tabs', '\t'.repeat(40)],
    ['40 spaces', ' '.repeat(40)],
    ['CRLF', 'first line\r\nsecond line\r\n'],
    ['whitespace only', ' \t\n \r\n\t '],
    ['digits', '0 12 345 6789 3.14159 1,000,000 2024-06-01 ٣٤٥'],
    ['emoji', '👍🏽 👨‍👩‍👧‍👦 🏳️‍🌈 🇯🇵🇫🇷 😀✨'],
    ['Chinese', '我们今天去公园散步，天气很好。'],
    ['Japanese', '今日は良い天気ですね。カタカナとひらがな。'],
    ['Korean', '안녕하세요, 세계! 반갑습니다.'],
    ['accented Latin', 'Crème brûlée à la française, naïve señor, Ærøskøbing, Łódź'],
    ['decomposed Latin', 'Crème brûlée, naïve señor'.normalize('NFD')],
    ['Greek', 'Καλημέρα κόσμε, ἀρχὴ ἥμισυ παντός'],
    ['Cyrillic', 'Привет, мир! Съешь же ещё этих мягких французских булок'],
    ['decomposed Greek and Cyrillic', 'Καλημέρα ἥμισυ, й ё'.normalize('NFD')],
    ['Arabic', 'مرحبا بالعالم، كيف حالك؟'],
    ['Devanagari', 'नमस्ते दुनिया, आप कैसे हैं?'],
    ['Hebrew', 'שלום עולם, מה שלומך?'],
    ['Thai', 'สวัสดีชาวโลก คุณสบายดีไหม'],
    ['byte fallback', 'a\u0378b \uE000 \u{20000} \u{10FFFD} \r \u{F0000}'],
    ['code', 'int main(int argc, char** argv) {\n    return argc > 1 ? 0 : -1; // done\n}\n'],
    ['URLs, e-mail and HTML', 'See https://example.com/a/b?q=1&x=%20#top or write to me@example.org <p class="x">Hi <b>there</b></p><table><tr><td>1</td></tr></table>'],
    ['literal metaspace', 'a▁b ▁ ▁▁ ▁▁▁'],
    ['special token literals', '<bos>Hello<eos> <start_of_turn>user\nHi<end_of_turn>\n<pad><unk><end_of_turn'],
    ['added token literals', '<mask>[multimodal]<unused0> <table><h1>x</h1>\n\n\n<image_soft_token><start_of_image><end_of_image>'],
    ['empty', ''],
    ['5,000 characters', longText()],
];

// For the small tokenizer: string-form merges, fused unknown characters without
// byte fallback, a split pre-tokenizer, and added tokens that strip whitespace,
// stand only as whole words, or are matched after normalization.
const SMALL_TEXTS = [
    ['words', 'hello world'],
    ['leading space', ' hello  world '],
    ['merge order', 'hell hello aaaaa elll'],
    ['unknown characters fuse', 'xyzz héllo'],
    ['left strip', 'a  <mask> b'],
    ['right strip', 'a<sep>   b <sep>'],
    ['single word', 'cat concat cat_ (cat) cat'],
    ['normalized added token', 'to new york and new  york'],
    ['special literals', '<s>hello</s><pad>'],
    ['empty', ''],
];

async function table(tokenizer, texts) {
    const encode = async (text, special) => (await tokenizer.encode(text, null, { addSpecialTokens: special })).getIds();
    const result = [];
    for (const [name, text] of texts) {
        const ids = await encode(text, true);
        result.push({
            name,
            text,
            ids,
            idsWithoutSpecialTokens: await encode(text, false),
            decoded: await tokenizer.decode(ids, false),
            decodedSkippingSpecialTokens: await tokenizer.decode(ids, true),
        });
    }
    return result;
}

// The small tokenizer again with each way of splitting at "▁".
const SPLIT_BEHAVIORS = ['Removed', 'Isolated', 'MergedWithPrevious', 'MergedWithNext', 'Contiguous'];
const SPLIT_TEXTS = ['  hello  world ', 'hello world', 'a b  c'];

async function splitTable() {
    const base = JSON.parse(readFileSync(join(here, 'small', 'tokenizer.json'), 'utf8'));
    const dir = mkdtempSync(join(tmpdir(), 'split-'));
    const result = [];
    for (const behavior of SPLIT_BEHAVIORS) {
        for (const invert of [false, true]) {
            base.pre_tokenizer = { type: 'Split', pattern: { String: '▁' }, behavior, invert };
            writeFileSync(join(dir, 'tokenizer.json'), JSON.stringify(base));
            const tokenizer = Tokenizer.fromFile(join(dir, 'tokenizer.json'));
            for (const text of SPLIT_TEXTS) {
                const ids = (await tokenizer.encode(text, null, { addSpecialTokens: false })).getIds();
                result.push({ behavior, invert, text, ids });
            }
        }
    }
    rmSync(dir, { recursive: true });
    return result;
}

// One case a line, so that a change shows in a diff.
const lines = (list) => list.map((entry) => '  ' + JSON.stringify(entry)).join(',\n');

async function main() {
    const small = Tokenizer.fromFile(join(here, 'small', 'tokenizer.json'));
    writeFileSync(join(here, 'small', 'expected-ids.json'),
                  `{\n "texts": [\n${lines(await table(small, SMALL_TEXTS))}\n ],\n` +
                  ` "splits": [\n${lines(await splitTable())}\n ]\n}\n`);

    const tokenizer = Tokenizer.fromFile(join(process.argv[2], 'tokenizer.json'));
    const texts = await table(tokenizer, TEXTS);
    const renders = JSON.parse(readFileSync(join(here, 'expected-renders.json'), 'utf8'));
    const chats = [];
    for (const { name, render } of renders)
        chats.push({ name, ids: (await tokenizer.encode(render, null, { addSpecialTokens: false })).getIds() });
    writeFileSync(join(here, 'expected-ids.json'),
                  `{\n "texts": [\n${lines(texts)}\n ],\n "chats": [\n${lines(chats)}\n ]\n}\n`);
}

main();
