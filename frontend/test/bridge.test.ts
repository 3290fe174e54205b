// No server runs under vitest: fetch and EventSource are stand-ins (see fakes.ts). The real
// bridge is covered by the browser test against the built program.
import { describe, expect, it } from 'vitest';
import {
  BRIDGE_NOT_READY,
  createBridge,
  ERR_BAD_ANSWER,
  ERR_BAD_REQUEST,
  ERR_FORBIDDEN,
  ERR_NETWORK,
  ERR_TOO_LARGE,
  isMissingMethod,
  TOKEN_KEY,
  tokenFromHash,
} from '../src/bridge';
import { fail, fakeEnv, memoryStorage, ok, type Answer } from './fakes';

describe('token', () => {
  it.each([
    ['#token=ab12CD', 'ab12CD'],
    ['token=ab12', 'ab12'],
    ['#x=1&token=ff00', 'ff00'],
    ['', ''],
    ['#token=', ''],
    ['#token=test-token', 'test-token'],
    ['#token=有 空格', ''],
  ])('%j gives %j', (hash, token) => {
    expect(tokenFromHash(hash)).toBe(token);
  });

  it('is kept in sessionStorage so a reload without the fragment still works', async () => {
    const storage = memoryStorage();
    const first = createBridge(fakeEnv(() => ok(1), { hash: '#token=abc123', storage }).env);
    expect(first.token()).toBe('abc123');
    expect(storage.items.get(TOKEN_KEY)).toBe('abc123');

    const reloaded = fakeEnv(() => ok(1), { hash: '', storage });
    await createBridge(reloaded.env).call('GetVersion');
    expect((reloaded.sent[0].init.headers as Record<string, string>)['X-Pellmor-Token']).toBe('abc123');
  });

  it('prefers a new fragment over a stored token', () => {
    const storage = memoryStorage({ [TOKEN_KEY]: 'old0' });
    expect(createBridge(fakeEnv(() => ok(1), { hash: '#token=abcd01', storage }).env).token()).toBe('abcd01');
    expect(storage.items.get(TOKEN_KEY)).toBe('abcd01');
  });
});

describe('call', () => {
  it('posts method and arguments with the token header and resolves with the result', async () => {
    const f = fakeEnv((method, args) => ok({ echoed: [method, ...args] }), { hash: '#token=beef' });
    const result = await createBridge(f.env).call('SaveConnection', { name: 'a' }, 3, null);
    expect(result).toEqual({ echoed: ['SaveConnection', { name: 'a' }, 3, null] });
    const [req] = f.sent;
    expect(req.url).toBe('/api/call');
    expect(req.init.method).toBe('POST');
    expect(req.init.headers).toMatchObject({ 'X-Pellmor-Token': 'beef', 'Content-Type': 'application/json' });
    expect(JSON.parse(String(req.init.body))).toEqual({ method: 'SaveConnection', args: [{ name: 'a' }, 3, null] });
  });

  it('sends an empty argument list and resolves null for a method without result', async () => {
    const f = fakeEnv(() => ok(null));
    await expect(createBridge(f.env).call('QuitApp')).resolves.toBeNull();
    expect(f.sent[0].args).toEqual([]);
  });

  it('rejects with the error text exactly as the back end wrote it', async () => {
    const text = 'Error: 名称不能为空';
    const err: unknown = await createBridge(fakeEnv(() => fail(text)).env)
      .call('SaveNote')
      .catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(text);
  });

  it.each<[string, Answer, string]>([
    ['403', { status: 403, body: 'forbidden' }, ERR_FORBIDDEN],
    ['400', { status: 400, body: 'bad json' }, ERR_BAD_REQUEST],
    ['413', { status: 413, body: '' }, ERR_TOO_LARGE],
    ['500', { status: 500, body: '' }, '程序接口错误（HTTP 500）'],
    ['network failure', new TypeError('Failed to fetch'), ERR_NETWORK],
    ['non-JSON answer', { body: '<html>' }, ERR_BAD_ANSWER],
    ['answer without ok', { body: { result: 1 } }, ERR_BAD_ANSWER],
  ])('%s rejects with a clear text', async (_name, answer, text) => {
    await expect(createBridge(fakeEnv(() => answer).env).call('GetVersion')).rejects.toThrow(text);
  });
});

describe('ready', () => {
  it('polls GetVersion every 30 ms until the bridge answers, and returns the version', async () => {
    let tries = 0;
    const f = fakeEnv(() => (++tries < 5 ? new TypeError('Failed to fetch') : ok('V261206')));
    await expect(createBridge(f.env).ready()).resolves.toBe('V261206');
    expect(f.sent).toHaveLength(5);
    expect(f.elapsed()).toBe(4 * 30);
  });

  it('gives up after 15 s with 程序接口未就绪', async () => {
    const f = fakeEnv(() => fail('未知方法: GetVersion'));
    await expect(createBridge(f.env).ready()).rejects.toThrow(BRIDGE_NOT_READY);
    expect(f.elapsed()).toBeGreaterThanOrEqual(15000);
    expect(f.elapsed()).toBeLessThan(15000 + 30);
  });
});

describe('events', () => {
  it('share one event stream and hand the payload array over as arguments', () => {
    const f = fakeEnv(() => ok(null), { hash: '#token=c0ffee' });
    const bridge = createBridge(f.env);
    const seen: unknown[][] = [];
    bridge.on('remote:ping-one', (...args) => seen.push(['ping', ...args]));
    bridge.on('app:db-ready', (...args) => seen.push(['ready', ...args]));
    const off = bridge.on('app:db-ready', () => seen.push(['second']));

    expect(f.sources).toHaveLength(1);
    expect(f.sources[0].url).toBe('/api/events?token=c0ffee');

    const src = f.sources[0];
    src.emit('remote:ping-one', JSON.stringify([{ id: 7, online: true, latencyMs: 3, message: '' }]));
    src.emit('app:db-ready', '[]');
    off();
    src.emit('app:db-ready', '');
    src.emit('app:db-ready', 'not json');

    expect(seen).toEqual([
      ['ping', { id: 7, online: true, latencyMs: 3, message: '' }],
      ['ready'],
      ['second'],
      ['ready'],
    ]);
  });

  it('keep delivering to other handlers when one throws', () => {
    const f = fakeEnv(() => ok(null));
    const bridge = createBridge(f.env);
    const seen: string[] = [];
    bridge.on('app:wake', () => {
      throw new Error('boom');
    });
    bridge.on('app:wake', () => seen.push('woke'));
    f.sources[0].emit('app:wake', '[]');
    expect(seen).toEqual(['woke']);
  });
});

describe('isMissingMethod', () => {
  it.each([
    [new Error('未知方法: IsDBReady'), true],
    [new Error('unknown method "IsDBReady"'), true],
    [new Error('数据库未就绪'), false],
  ])('%s → %j', (err, missing) => {
    expect(isMissingMethod(err)).toBe(missing);
  });
});
