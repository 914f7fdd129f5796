import { GearIcon } from '../../common/icons';
import { PendingView } from './PendingView';

export function ConfigView() {
  return (
    <PendingView
      icon={<GearIcon size={30} />}
      title="Configurações do Tavrino"
      purpose="Notificações, limite de custo, quality gate, permissões, esforço e modos dos agentes."
      testId="config-view"
    />
  );
}
