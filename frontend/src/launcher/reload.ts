// Runs a job so that runs never overlap: calls made while one runs become one follow-up run.

export function serialized<A>(job: (arg: A) => Promise<void>): (arg: A) => Promise<void> {
  let running = false;
  let pending = false;
  return async (arg: A) => {
    if (running) {
      pending = true;
      return;
    }
    running = true;
    try {
      do {
        pending = false;
        await job(arg);
      } while (pending);
    } finally {
      running = false;
    }
  };
}
