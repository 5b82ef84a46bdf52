import { createContext, use } from 'react';
import type { Backend } from '../backend';

/**
 * The connection to the back-end that screens call and listen through. The page provides its
 * one connection at the root; tests provide a stand-in.
 */
export const BackendContext = createContext<Backend | null>(null);

export function useBackend(): Backend {
  const connection = use(BackendContext);
  if (!connection) throw new Error('useBackend must be used inside <BackendContext>');
  return connection;
}
