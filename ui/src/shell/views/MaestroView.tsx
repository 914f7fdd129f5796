import { ChatIcon } from '../../common/icons';
import { PendingView } from './PendingView';

export default function MaestroView() {
  return (
    <PendingView
      icon={<ChatIcon size={30} />}
      title="Maestro"
      purpose="Chat com o agente orquestrador, com resultados de busca e arquivos fixados como contexto."
      testId="maestro-view"
    />
  );
}
