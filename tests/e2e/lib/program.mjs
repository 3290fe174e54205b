// Runs a copy of the built program in headless mode inside its own temporary folder, so the
// store, cache and runtime files of one run never meet those of another.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import http from 'node:http';
import { chmod, copyFile, mkdir, mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const URL_LINE = /^PELLMOR_URL=(\S+)\s*$/;

export function binaryPath() {
  const binary = process.env.PELLMOR_BINARY;
  if (!binary) throw new Error('set PELLMOR_BINARY to the built pellmor executable');
  return path.resolve(binary);
}

/** The version the built program reports (`pellmor --version`), which its version chip shows. */
export function programVersion() {
  return execFileSync(binaryPath(), ['--version'], { encoding: 'utf8' }).trim().replace(/^Pellmor /, '');
}

export async function startProgram({ args = [], timeoutMs = 30000, env: extraEnv = {} } = {}) {
  const binary = binaryPath();
  const base = process.env.PELLMOR_TEST_TMP || os.tmpdir();
  await mkdir(base, { recursive: true });
  const dir = await mkdtemp(path.join(base, 'pellmor-e2e-'));
  const exe = path.join(dir, 'pellmor');
  await copyFile(binary, exe);
  await chmod(exe, 0o755);
  // The program opens its modules (the MongoDB client, the native window) from beside itself.
  for (const name of await readdir(path.dirname(binary))) {
    if (name.startsWith('pellmor-') && name.endsWith('.so')) {
      await copyFile(path.join(path.dirname(binary), name), path.join(dir, name));
    }
  }
  const cache = path.join(dir, 'cache');
  const runtime = path.join(dir, 'runtime');
  await mkdir(cache);
  await mkdir(runtime, { mode: 0o700 });

  const env = {
    ...process.env,
    ...extraEnv,
    PELLMOR_SHELL: 'headless',
    XDG_CACHE_HOME: cache,
    XDG_RUNTIME_DIR: runtime,
  };
  delete env.PELLMOR_TOKEN;
  delete env.PELLMOR_HTTP_PORT;
  const child = spawn(exe, args, { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));

  const program = {
    dir,
    child,
    exited,
    stderr: () => stderr,
    url: '',
    origin: '',
    token: '',
    /**
     * Calls an App method over the bridge as the page would, on a connection of its own that
     * is closed after the answer, so the test holds no idle connection open.
     */
    call(method, ...callArgs) {
      return postJson(`${program.origin}/api/call`, program.token, { method, args: callArgs });
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        if (!(await within(exited, 5000))) child.kill('SIGKILL');
        await exited;
      }
      await stopStartedPrograms(cache, child.pid);
      await rm(dir, { recursive: true, force: true });
    },
  };

  try {
    program.url = await readUrl(child, exited, timeoutMs, () => stderr);
  } catch (err) {
    await program.stop();
    throw err;
  }
  const url = new URL(program.url);
  program.origin = url.origin;
  program.token = new URLSearchParams(url.hash.slice(1)).get('token') ?? '';
  return program;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/**
 * Ends the processes the program started itself and that outlive it: a launcher started alone
 * brings up a main process in the tray. Each one names itself in a bridge file of the cache folder.
 */
async function stopStartedPrograms(cache, ownPid) {
  const folder = path.join(cache, 'Pellmor');
  const names = await readdir(folder).catch(() => []);
  for (const name of names.filter((n) => /^bridge-.*\.json$/.test(n))) {
    let pid;
    try {
      ({ pid } = JSON.parse(await readFile(path.join(folder, name), 'utf8')));
    } catch {
      continue;
    }
    if (!Number.isInteger(pid) || pid === ownPid || !alive(pid)) continue;
    process.kill(pid, 'SIGTERM');
    for (let i = 0; i < 100 && alive(pid); i += 1) await delay(50);
    if (alive(pid)) process.kill(pid, 'SIGKILL');
  }
}

function postJson(url, token, body) {
  const data = Buffer.from(JSON.stringify(body));
  return new Promise((resolve, reject) => {
    const req = http.request(
      url,
      {
        method: 'POST',
        agent: false,
        headers: {
          'Content-Type': 'application/json',
          'Content-Length': data.length,
          Connection: 'close',
          'X-Pellmor-Token': token,
        },
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => {
          text += chunk;
        });
        res.on('end', () => {
          if (res.statusCode !== 200) return reject(new Error(`${body.method}: HTTP ${res.statusCode}`));
          try {
            resolve(JSON.parse(text));
          } catch (err) {
            reject(err);
          }
        });
      },
    );
    req.on('error', reject);
    req.end(data);
  });
}

function readUrl(child, exited, timeoutMs, stderr) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => fail(`no PELLMOR_URL line within ${timeoutMs} ms`), timeoutMs);
    function fail(why) {
      clearTimeout(timer);
      lines.close();
      reject(new Error(`${why}\nstderr:\n${stderr()}`));
    }
    lines.on('line', (line) => {
      const m = URL_LINE.exec(line);
      if (!m) return;
      clearTimeout(timer);
      // Keep draining stdout so the program never blocks on a full pipe.
      lines.removeAllListeners('line');
      resolve(m[1]);
    });
    exited.then(({ code, signal }) => fail(`program ended before serving (code ${code}, signal ${signal})`));
  });
}

export function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The value of the promise, or null when it has not settled within ms. */
export async function within(promise, ms) {
  let timer;
  const timeout = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}
