import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useSingleFlight } from '../../hooks/useSingleFlight';
import { useTransientValue } from '../../hooks/useTransientValue';
import { copyText } from '../../lib/clipboard';
import { invokeOn } from '../../operations';
import type { APIToken } from '../../records';

const copiedFor = 2000;

/** The user's API tokens: the list, creating one (shown in full once), copying and deleting. */
export function useApiTokens() {
  const connection = useBackend();
  const [tokens, setTokens] = useState<APIToken[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [copiedId, showCopiedId] = useTransientValue<string>();
  const [newToken, setNewToken] = useState<string | null>(null);
  const [newTokenCopied, showNewTokenCopied] = useTransientValue<true>();
  const [expiryDays, setExpiryDays] = useState(90);
  // One creation at a time: a double click on "Create key" makes one key.
  const creation = useSingleFlight();

  const fetchTokens = useCallback(
    () =>
      invokeOn(connection, 'GetAPITokens').then(
        (list) => {
          setTokens(list);
          setLoading(false);
        },
        (reason: unknown) => {
          setError(errorMessage(reason));
          setLoading(false);
        },
      ),
    [connection],
  );

  useEffect(() => {
    void fetchTokens();
  }, [fetchTokens]);

  const refresh = () => {
    setLoading(true);
    setError(null);
    void fetchTokens();
  };

  const create = () =>
    creation.run(async () => {
      setError(null);
      try {
        const created = await invokeOn(connection, 'CreateNewAPIToken', expiryDays);
        setNewToken(created.token);
        showNewTokenCopied(null);
        refresh();
      } catch (reason) {
        setError(errorMessage(reason));
      }
    });

  /** Deletes a token; true when it is gone. */
  const remove = async (id: string): Promise<boolean> => {
    try {
      await invokeOn(connection, 'DeleteAPIToken', id);
      setTokens((list) => list.filter((token) => token.id !== id));
      return true;
    } catch (reason) {
      setError(errorMessage(reason));
      return false;
    }
  };

  const copyToken = (token: APIToken) => {
    copyText(token.token).then(
      () => showCopiedId(token.id, copiedFor),
      () => undefined,
    );
  };

  const copyNewToken = () => {
    if (newToken === null) return;
    copyText(newToken).then(
      () => showNewTokenCopied(true, copiedFor),
      () => undefined,
    );
  };

  return {
    tokens,
    loading,
    error,
    refresh,
    copiedId,
    copyToken,
    newToken,
    newTokenCopied: newTokenCopied === true,
    copyNewToken,
    dismissNewToken: () => setNewToken(null),
    expiryDays,
    setExpiryDays,
    creating: creation.busy,
    create,
    remove,
  };
}
