import { GraphIcon } from '../../common/icons';
import { PendingView } from './PendingView';

export default function GraphView() {
  return <PendingView icon={<GraphIcon size={30} />} title="Grafo" purpose="Grafo de conhecimento do código do projeto." testId="graph-view" />;
}
