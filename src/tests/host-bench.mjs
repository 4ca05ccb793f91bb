// Start-up of the desktop window (run under xvfb-run and dbus-run-session): the time from launch
// to the window mapped and to the page drawn (boot panel gone, two frames painted), and the
// memory (resident set) of the host and of its web process once the page is drawn. Uses the test
// host's PLANKORA_BENCH door. Prints figures only; nothing passes or fails on a time.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const BIN = process.argv[2];
const ROUNDS = Number(process.env.ROUNDS || 5);
if (!BIN) {
  console.error('usage: host-bench.mjs <plankora-test>');
  process.exit(2);
}

const rssKiB = (pid) => {
  try {
    const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch { return 0; }
};
// The processes under `pid` whose name starts with `name`.
function children(pid, name) {
  const found = [];
  const walk = (p) => {
    for (const d of readdirSync('/proc')) {
      if (!/^\d+$/.test(d)) continue;
      let stat;
      try { stat = readFileSync(`/proc/${d}/stat`, 'utf8'); } catch { continue; }
      const m = /^\d+ \((.*)\) \S (\d+)/.exec(stat);
      if (!m || Number(m[2]) !== p) continue;
      if (m[1].startsWith(name)) found.push(Number(d));
      walk(Number(d));
    }
  };
  walk(pid);
  return found;
}

function round() {
  return new Promise((resolve, reject) => {
    const home = mkdtempSync(join(tmpdir(), 'plankora-bench-'));
    const env = { ...process.env, PLANKORA_BENCH: '1', NO_AT_BRIDGE: '1', GTK_USE_PORTAL: '0',
      XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') };
    const t0 = process.hrtime.bigint();
    const child = spawn(BIN, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    const ms = () => Number(process.hrtime.bigint() - t0) / 1e6;
    const r = {};
    let buf = '';
    const timer = setTimeout(() => { child.kill(); reject(new Error('the page was not drawn within 60 s')); }, 60000);
    child.stdout.on('data', (d) => {
      buf += d;
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        const m = /^BENCH (\w+)/.exec(line);
        if (!m) continue;
        r[m[1]] = ms();
        if (m[1] === 'drawn') {
          // Memory once the page settled.
          setTimeout(() => {
            r.hostKiB = rssKiB(child.pid);
            r.webKiB = children(child.pid, 'WebKitWebProces').reduce((a, p) => a + rssKiB(p), 0);
            r.networkKiB = children(child.pid, 'WebKitNetworkPr').reduce((a, p) => a + rssKiB(p), 0);
            clearTimeout(timer);
            child.kill();
          }, 1500);
        }
      }
    });
    child.on('exit', () => {
      rmSync(home, { recursive: true, force: true });
      if (r.drawn) resolve(r); else reject(new Error('the host ended before the page was drawn'));
    });
  });
}

const rounds = [];
for (let i = 0; i < ROUNDS; i++) rounds.push(await round());
const med = (k) => { const v = rounds.map((r) => r[k]).sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; };
const mib = (k) => (med(k) / 1024).toFixed(0);
console.log(`desktop window start-up (${ROUNDS} launches, median):`);
console.log(`  window mapped: ${med('mapped').toFixed(0)} ms, page loaded: ${med('loaded').toFixed(0)} ms, page drawn: ${med('drawn').toFixed(0)} ms`);
console.log(`  resident memory after load: host ${mib('hostKiB')} MiB, web process ${mib('webKiB')} MiB, network process ${mib('networkKiB')} MiB`);
