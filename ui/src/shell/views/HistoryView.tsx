import { HistoryIcon } from '../../common/icons';
import { PendingView } from './PendingView';

export default function HistoryView() {
  return <PendingView icon={<HistoryIcon size={30} />} title="Histórico" purpose="Execuções de squads anteriores, custos e métricas." testId="history-view" />;
}
