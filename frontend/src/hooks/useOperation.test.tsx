import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { deferred, fakeBackend } from '../test/fakeBackend';
import { BackendContext } from './useBackend';
import { useOperation } from './useOperation';

describe('useOperation', () => {
  it('holds the latest call, while each call resolves with its own outcome', async () => {
    const answers = [deferred<number>(), deferred<number>()];
    const fake = fakeBackend({ RecordErrorFingerprint: () => answers.shift()!.promise });
    const [first, second] = answers;
    const wrapper = ({ children }: { children: ReactNode }) => (
      <BackendContext value={fake.backend}>{children}</BackendContext>
    );
    const { result } = renderHook(() => useOperation('RecordErrorFingerprint'), { wrapper });

    let earlier!: Promise<unknown>;
    let later!: Promise<unknown>;
    act(() => {
      earlier = result.current.run('exit 1');
      later = result.current.run('exit 2');
    });
    expect(result.current.loading).toBe(true);

    await act(async () => {
      second.resolve(2);
      await second.promise;
    });
    await act(async () => {
      first.reject(new Error('store fingerprints: disk full'));
      await first.promise.catch(() => undefined);
    });

    await expect(earlier).resolves.toEqual({ ok: false, failure: 'store fingerprints: disk full' });
    await expect(later).resolves.toEqual({ ok: true, answer: 2 });
    expect(result.current).toMatchObject({ loading: false, answer: 2, failure: null });
    expect(fake.callsOf('RecordErrorFingerprint').map((call) => call.args)).toEqual([
      ['exit 1'],
      ['exit 2'],
    ]);
  });
});
