import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { deferred, fakeBackend } from '../test/fakeBackend';
import { BackendContext } from './useBackend';
import { useSetting } from './useSetting';

/** A stored tool choice whose reads the test answers one by one. */
function renderSetting() {
  const reads: ReturnType<typeof deferred<string>>[] = [];
  const fake = fakeBackend({
    GetSetting: () => {
      const read = deferred<string>();
      reads.push(read);
      return read.promise;
    },
    SetSetting: () => undefined,
  });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <BackendContext value={fake.backend}>{children}</BackendContext>
  );
  const { result } = renderHook(() => useSetting('last_code_tool'), { wrapper });
  const answerRead = (index: number, value: string) =>
    act(async () => {
      reads[index].resolve(value);
      await reads[index].promise;
    });
  return { fake, result, answerRead };
}

describe('useSetting', () => {
  it('shows the stored value once read, and a choice made before it arrived over it', async () => {
    const { fake, result, answerRead } = renderSetting();
    expect(result.current).toMatchObject({ value: '', settled: false });

    act(() => result.current.choose('zed'));
    await answerRead(0, 'vscode');

    expect(result.current).toMatchObject({ value: 'zed', settled: true });
    expect(fake.callsOf('GetSetting').map((call) => call.args)).toEqual([['last_code_tool']]);
    expect(fake.callsOf('SetSetting').map((call) => call.args)).toEqual([
      ['last_code_tool', 'zed'],
    ]);
  });

  it.each([
    ['replaces a choice made before it', 'before', 'cursor', 'cursor'],
    ['keeps a choice when it finds nothing', 'before', '', 'zed'],
    ['keeps a choice made while it was under way', 'during', 'cursor', 'zed'],
  ] as const)('reading again %s', async (_name, chosen, answer, value) => {
    const { result, answerRead } = renderSetting();
    await answerRead(0, 'vscode');
    if (chosen === 'before') act(() => result.current.choose('zed'));

    let rereading!: Promise<void>;
    act(() => {
      rereading = result.current.reread();
    });
    if (chosen === 'during') act(() => result.current.choose('zed'));
    await answerRead(1, answer);
    await act(() => rereading);

    expect(result.current.value).toBe(value);
  });
});
