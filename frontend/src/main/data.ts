// Loading of the module lists. The module pages bring their lists; until then there is
// nothing to fetch, and start-up and "app:db-ready" already call in here.

export async function loadAll(): Promise<void> {}

export function onDbReady(): void {
  loadAll().catch(() => {});
}
