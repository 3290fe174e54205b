// Stand-ins for the browser side of the bridge. No server runs under vitest; the real bridge
// server is exercised by the browser test in tests/e2e against the built program.
import type { BridgeEnv } from '../src/bridge';

export type Answer = { status?: number; body?: unknown } | Error;
export type Route = (method: string, args: unknown[]) => Answer;

export interface Sent {
  url: string;
  init: RequestInit;
  method: string;
  args: unknown[];
}

export class FakeEventSource {
  readonly listeners = new Map<string, ((ev: { data: string }) => void)[]>();
  constructor(readonly url: string) {}
  addEventListener(name: string, fn: (ev: { data: string }) => void): void {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
  }
  emit(name: string, data: string): void {
    for (const fn of this.listeners.get(name) ?? []) fn({ data });
  }
}

export function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
  };
}

/** A bridge environment with a scripted back end and a virtual clock. */
export function fakeEnv(route: Route, opts: { hash?: string; storage?: ReturnType<typeof memoryStorage> } = {}) {
  const sent: Sent[] = [];
  const sources: FakeEventSource[] = [];
  let clock = 0;
  const env: BridgeEnv = {
    fetch: async (input, init = {}) => {
      const { method, args } = JSON.parse(String(init.body));
      sent.push({ url: String(input), init, method, args });
      const answer = route(method, args);
      if (answer instanceof Error) throw answer;
      const raw = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body ?? null);
      return new Response(raw, { status: answer.status ?? 200 });
    },
    openEvents: (url) => {
      const source = new FakeEventSource(url);
      sources.push(source);
      return source as unknown as EventSource;
    },
    hash: () => opts.hash ?? '',
    storage: opts.storage ?? memoryStorage(),
    sleep: async (ms) => {
      clock += ms;
    },
    now: () => clock,
  };
  return { env, sent, sources, elapsed: () => clock };
}

export const ok = (result: unknown): Answer => ({ body: { ok: true, result } });
export const fail = (error: string): Answer => ({ body: { ok: false, error } });
