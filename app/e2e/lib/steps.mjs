// The node:test functions of the end-to-end files. `test`, and `t.test` inside its body, run each
// step so that a failing one first leaves the app's picture and log in the artefact folder
// (artifacts.mjs), while the app is still there. node:test's hooks cannot tell: before Node 20.20
// a test's context does not say whether the test failed, and Node 18 runs `afterEach` before it
// records the failure.
import * as nodeTest from 'node:test';
import { keepEvidence, stepEnded, stepStarted } from './artifacts.mjs';

export { after, afterEach, before, beforeEach, describe } from 'node:test';

export function test(...args) {
  return nodeTest.test(...withEvidence(args));
}

// The arguments of `test` or `t.test` with the body (the last argument) wrapped.
function withEvidence(args) {
  const last = args.length - 1;
  if (typeof args[last] === 'function') args[last] = step(args[last]);
  return args;
}

// A body that takes a callback besides the context is left as it is: the runner tells it by its
// number of parameters.
function step(body) {
  if (body.length > 1) return body;
  return async function (t) {
    const subtest = t.test;
    t.test = (...args) => subtest.apply(t, withEvidence(args));
    const start = stepStarted();
    try {
      return await body.call(this, t);
    } catch (error) {
      await keepEvidence(t.name, start);
      throw error;
    } finally {
      stepEnded(start);
    }
  };
}
