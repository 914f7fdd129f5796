import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { connectBridge } from './bridge';
import { StartPage } from './shell/StartPage';
import './shell/start.css';

connectBridge();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <StartPage />
    </StrictMode>,
  );
}
