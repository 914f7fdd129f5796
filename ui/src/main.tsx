import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { connectBridge } from './bridge';
import './dialogs';
import { AppProvider } from './state/AppContext';
import { ErrorBoundary } from './shell/ErrorBoundary';
import { MainView } from './shell/MainView';
import { Toaster } from './shell/Toaster';
import './shell/shell.css';
import './common/sound';

connectBridge();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <AppProvider>
          <MainView />
        </AppProvider>
        <Toaster />
      </ErrorBoundary>
    </StrictMode>,
  );
}
