import { MonitorIcon } from '../../common/icons';
import { PendingView } from './PendingView';

export function PreviewView() {
  return (
    <PendingView icon={<MonitorIcon size={30} />} title="Preview" purpose="Servidor de desenvolvimento do projeto em tamanho desktop, tablet ou mobile." testId="preview-view" />
  );
}
