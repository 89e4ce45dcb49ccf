// Every scenario of tests/scenarios on the page's scenario mode: the MIDI bytes the page took off
// the line and the rows of the screen it drew equal those of the expected report.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { openPage } from './browser.js';

const scenarios = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'scenarios');

const expectedLines = (report) => report.split('\n').filter((line) => /^(midi|row \d+)( |$)/.test(line)).join('\n');

let session;
before(async () => { session = await openPage({ query: '?scenario' }); });
after(() => session && session.close());

const cases = [];
for (const file of fs.readdirSync(scenarios).filter((name) => name.endsWith('.scn')).sort()) {
  for (const port of ['mpu', 'serial']) {
    const report = path.join(scenarios, file.replace(/\.scn$/, `.${port}.report`));
    if (fs.existsSync(report)) cases.push({ file, port, report });
  }
}
assert.ok(cases.length > 0, 'no scenarios found');

for (const { file, port, report } of cases) {
  test(`${port} ${file}`, async () => {
    const bytes = [...fs.readFileSync(path.join(scenarios, file))];
    const got = await session.page.evaluate((b, p) => window.sonapad.runScenario(Uint8Array.from(b), p), bytes, port);
    assert.equal(got, expectedLines(fs.readFileSync(report, 'utf8')));
  });
}

test('the page reported no errors', () => assert.deepEqual(session.page.errors, []));
