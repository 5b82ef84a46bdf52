import type { Root } from 'hast';
import { parseReadme } from './parseReadme';

// What the page and the readme worker say to each other. Every request carries an id, which its
// answer repeats: one worker serves every card, and answers may come back in any order.

export interface ReadmeRequest {
  id: number;
  markdown: string;
}

export type ReadmeAnswer = { id: number; tree: Root } | { id: number; error: string };

/** The worker's answer to one request; a readme that cannot be parsed is answered with why. */
export function answerReadmeRequest({ id, markdown }: ReadmeRequest): ReadmeAnswer {
  try {
    return { id, tree: parseReadme(markdown) };
  } catch (error) {
    return { id, error: String(error) };
  }
}
