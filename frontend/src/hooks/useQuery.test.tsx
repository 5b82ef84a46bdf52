import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Template } from '../records';
import { deferred, fakeBackend } from '../test/fakeBackend';
import { BackendContext } from './useBackend';
import { useQuery } from './useQuery';

describe('useQuery', () => {
  it('loads from the first render, and keeps its last answer through a failed read', async () => {
    const first = deferred<Template[]>();
    const answers = [
      () => first.promise,
      () => {
        throw new Error('no such table: templates');
      },
    ];
    const fake = fakeBackend({ GetTemplates: () => answers.shift()!() });
    const wrapper = ({ children }: { children: ReactNode }) => (
      <BackendContext value={fake.backend}>{children}</BackendContext>
    );
    const onFailure = vi.fn();
    const loadingByRender: boolean[] = [];
    const { result } = renderHook(
      () => {
        const query = useQuery('GetTemplates', [], { onFailure });
        loadingByRender.push(query.loading);
        return query;
      },
      { wrapper },
    );

    // No render may claim an empty, finished list before the first answer.
    expect(loadingByRender[0]).toBe(true);
    const templates = [{ id: 1, name: 'Next.js App' } as Template];
    await act(async () => {
      first.resolve(templates);
      await first.promise;
    });
    expect(result.current).toMatchObject({ data: templates, loading: false, settled: true });

    let reloaded: unknown;
    await act(async () => {
      reloaded = await result.current.reload();
    });

    expect(reloaded).toEqual({ ok: false, failure: 'no such table: templates' });
    expect(result.current).toMatchObject({
      data: templates,
      failure: 'no such table: templates',
      loading: false,
    });
    expect(onFailure.mock.calls).toEqual([['no such table: templates']]);
    expect(fake.callNames()).toEqual(['GetTemplates', 'GetTemplates']);
  });
});
