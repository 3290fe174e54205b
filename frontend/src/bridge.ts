// Client side of the bridge: every page talks to App through this module only.
//
// Calls are POST /api/call with the launch token in a header; events arrive over one shared
// EventSource. The token comes from the URL fragment (#token=<hex>) and is kept in
// sessionStorage so that a reload of the page without the fragment still works.

export type EventHandler = (...payload: any[]) => void;

export interface BridgeEnv {
  fetch: typeof fetch;
  /** Creates the event stream; absent where the page has no EventSource. */
  openEvents?: (url: string) => EventSource;
  hash: () => string;
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
}

export const TOKEN_KEY = 'pellmor.token';

export const BRIDGE_NOT_READY = '程序接口未就绪';
export const ERR_NETWORK = '无法连接程序接口';
export const ERR_FORBIDDEN = '程序接口拒绝访问（令牌无效）';
export const ERR_BAD_REQUEST = '程序接口请求格式错误';
export const ERR_TOO_LARGE = '请求内容过大';
export const ERR_BAD_ANSWER = '程序接口应答无效';

/**
 * Reads the token from a URL fragment such as "#token=ab12"; empty when there is none or when
 * it could not travel in a header.
 */
export function tokenFromHash(hash: string): string {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const token = params.get('token') ?? '';
  return /^[\x21-\x7e]+$/.test(token) ? token : '';
}

/**
 * True when a call failed because the back end has no such method. The bridge answers an
 * unknown method like any other failed call, so the text is the only sign of it.
 */
export function isMissingMethod(err: unknown): boolean {
  const text = err instanceof Error ? err.message : String(err);
  return /未知方法|unknown method|no such method|method not found/i.test(text);
}

export interface Bridge {
  token(): string;
  call<T = unknown>(method: string, ...args: unknown[]): Promise<T>;
  on(event: string, handler: EventHandler): () => void;
  ready(timeoutMs?: number, intervalMs?: number): Promise<string>;
  firstAnswer<T = unknown>(method: string, timeoutMs?: number, intervalMs?: number): Promise<T>;
}

export function createBridge(env: BridgeEnv): Bridge {
  let cachedToken: string | null = null;
  let source: EventSource | null = null;
  const handlers = new Map<string, Set<EventHandler>>();

  function token(): string {
    if (cachedToken !== null) return cachedToken;
    let t = tokenFromHash(env.hash());
    try {
      if (t) env.storage?.setItem(TOKEN_KEY, t);
      else t = env.storage?.getItem(TOKEN_KEY) ?? '';
    } catch {
      // Storage may be unavailable; the fragment alone still works.
    }
    cachedToken = t;
    return t;
  }

  async function call<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
    let res: Response;
    try {
      res = await env.fetch('/api/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Pellmor-Token': token() },
        body: JSON.stringify({ method, args }),
        cache: 'no-store',
      });
    } catch {
      throw new Error(ERR_NETWORK);
    }
    if (res.status === 403) throw new Error(ERR_FORBIDDEN);
    if (res.status === 400) throw new Error(ERR_BAD_REQUEST);
    if (res.status === 413) throw new Error(ERR_TOO_LARGE);
    if (!res.ok) throw new Error(`程序接口错误（HTTP ${res.status}）`);
    let body: unknown;
    try {
      body = await res.json();
    } catch {
      throw new Error(ERR_BAD_ANSWER);
    }
    if (body && typeof body === 'object') {
      const answer = body as { ok?: unknown; result?: unknown; error?: unknown };
      if (answer.ok === true) return answer.result as T;
      if (answer.ok === false) throw new Error(typeof answer.error === 'string' ? answer.error : '');
    }
    throw new Error(ERR_BAD_ANSWER);
  }

  function dispatch(name: string, data: string): void {
    let payload: unknown;
    try {
      payload = data === '' ? [] : JSON.parse(data);
    } catch {
      return;
    }
    const args = Array.isArray(payload) ? payload : [payload];
    for (const handler of [...(handlers.get(name) ?? [])]) {
      try {
        handler(...args);
      } catch (err) {
        console.warn(`event handler for ${name} failed`, err);
      }
    }
  }

  function listen(name: string): void {
    source?.addEventListener(name, (ev) => dispatch(name, String((ev as MessageEvent).data ?? '')));
  }

  function on(event: string, handler: EventHandler): () => void {
    let set = handlers.get(event);
    if (!set) {
      set = new Set();
      handlers.set(event, set);
      if (source) listen(event);
    }
    set.add(handler);
    if (!source && env.openEvents) {
      source = env.openEvents(`/api/events?token=${encodeURIComponent(token())}`);
      for (const name of handlers.keys()) listen(name);
    }
    return () => {
      handlers.get(event)?.delete(handler);
    };
  }

  /** Calls `method` until the bridge answers it; fails with 程序接口未就绪 after the timeout. */
  async function firstAnswer<T = unknown>(method: string, timeoutMs = 15000, intervalMs = 30): Promise<T> {
    const deadline = env.now() + timeoutMs;
    for (;;) {
      try {
        return await call<T>(method);
      } catch {
        // Not there yet: keep polling until the deadline.
      }
      if (env.now() >= deadline) throw new Error(BRIDGE_NOT_READY);
      await env.sleep(intervalMs);
    }
  }

  /** Resolves with the version once the bridge answers GetVersion. */
  async function ready(timeoutMs?: number, intervalMs?: number): Promise<string> {
    return String((await firstAnswer<unknown>('GetVersion', timeoutMs, intervalMs)) ?? '');
  }

  return { token, call, on, ready, firstAnswer };
}

function browserEnv(): BridgeEnv {
  return {
    fetch: (input, init) => window.fetch(input, init),
    openEvents: typeof EventSource === 'undefined' ? undefined : (url) => new EventSource(url),
    hash: () => window.location.hash,
    storage: (() => {
      try {
        return window.sessionStorage;
      } catch {
        return undefined;
      }
    })(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
  };
}

let shared: Bridge | null = null;

function bridge(): Bridge {
  shared ??= createBridge(browserEnv());
  return shared;
}

export function call<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
  return bridge().call<T>(method, ...args);
}

export function on(event: string, handler: EventHandler): () => void {
  return bridge().on(event, handler);
}

export function ready(timeoutMs?: number, intervalMs?: number): Promise<string> {
  return bridge().ready(timeoutMs, intervalMs);
}

export function firstAnswer<T = unknown>(method: string, timeoutMs?: number, intervalMs?: number): Promise<T> {
  return bridge().firstAnswer<T>(method, timeoutMs, intervalMs);
}
