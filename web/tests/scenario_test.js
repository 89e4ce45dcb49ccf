// Every scenario of tests/scenarios on the page's scenario mode: the MIDI bytes the page took off
// the line and the rows of the screen it drew equal those of the expected report.
'use strict';

const fs = require('fs');
const path = require('path');
const { openPage, runChecks, expect } = require('./browser');

const scenarios = path.join(__dirname, '..', '..', 'tests', 'scenarios');

function expectedLines(report) {
  return report.split('\n').filter((line) => /^(midi|row \d+)( |$)/.test(line)).join('\n');
}

const checks = {};
for (const file of fs.readdirSync(scenarios).filter((name) => name.endsWith('.scn')).sort()) {
  for (const port of ['mpu', 'serial']) {
    const report = path.join(scenarios, file.replace(/\.scn$/, `.${port}.report`));
    if (!fs.existsSync(report)) continue;
    checks[`${port} ${file}`] = async ({ page }) => {
      const bytes = [...fs.readFileSync(path.join(scenarios, file))];
      const got = await page.evaluate(([b, p]) => window.sonapad.runScenario(Uint8Array.from(b), p), [bytes, port]);
      const want = expectedLines(fs.readFileSync(report, 'utf8'));
      if (got !== want) {
        const g = got.split('\n'), w = want.split('\n');
        const i = w.findIndex((line, n) => line !== g[n]);
        throw new Error(`first difference, line ${i + 1}:\n  want ${JSON.stringify(w[i])}\n  got  ${JSON.stringify(g[i])}`);
      }
    };
  }
}
expect(Object.keys(checks).length > 0, 'no scenarios found');

runChecks(checks, () => openPage({ query: '?scenario' }));
