import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { backend } from './backend';
import './index.css';

// Connect before the first render, so that the desktop shell's event delivery hook exists and
// the dev bridge's event stream is open before any screen subscribes or starts a run.
const connection = backend();

const root = document.getElementById('root');
if (!root) throw new Error('the page has no #root element');
createRoot(root).render(
  <StrictMode>
    <App connection={connection} />
  </StrictMode>,
);
