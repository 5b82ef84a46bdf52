// The back-end may encode an empty list as null, alone or as a field of a record. Both transports
// pass every answer and every event payload through here, so that the page only ever sees real
// lists and no screen has to guard against null.

import { operationTable, type ResultName } from './operations';

/** The list fields of the records that operations answer with. */
const listFieldsOfResult: Partial<Record<ResultName, readonly string[]>> = {
  InstallPreview: ['envVars', 'steps'],
  PortalContext: ['memberships'],
};

/** The list fields of event payloads. */
const listFieldsOfEvent: Partial<Record<string, readonly string[]>> = {
  'install:complete': ['steps'],
  'openwith:complete': ['steps'],
};

function withListFields(value: unknown, fields: readonly string[] | undefined): unknown {
  if (fields === undefined || value === null || typeof value !== 'object') return value;
  const record = { ...(value as Record<string, unknown>) };
  for (const field of fields) record[field] ??= [];
  return record;
}

/** An operation's answer with its lists filled in; an unknown operation's answer as it is. */
export function fillAnswerLists(operation: string, answer: unknown): unknown {
  const result = (operationTable as Partial<Record<string, { result: ResultName }>>)[operation]
    ?.result;
  if (result === undefined) return answer;
  if (result.startsWith('list of ')) return answer ?? [];
  if (result === 'map of string') return answer ?? {};
  return withListFields(answer, listFieldsOfResult[result]);
}

/** An event's payload with its lists filled in. */
export function fillEventLists(event: string, payload: unknown): unknown {
  return withListFields(payload, listFieldsOfEvent[event]);
}
