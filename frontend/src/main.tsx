import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { backend } from './backend';
import { invokeOn } from './operations';
import './index.css';

// Connect before the first render, so that the desktop shell's event delivery hook exists and
// the dev bridge's event stream is open before any screen subscribes or starts a run.
const connection = backend();
// The first screen depends on the signed-in state: ask for it now, so that the back-end
// answers while the page renders its loading screen rather than after it.
const firstAuthStatus = invokeOn(connection, 'GetAuthStatus');
// Its failure is handled where it is awaited, after the first render; not unhandled meanwhile.
void firstAuthStatus.catch(() => undefined);

const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');
createRoot(root).render(
  <StrictMode>
    <App connection={connection} firstAuthStatus={firstAuthStatus} />
  </StrictMode>,
);
