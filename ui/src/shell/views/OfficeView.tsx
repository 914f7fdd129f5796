import { BuildingIcon } from '../../common/icons';
import { PendingView } from './PendingView';

/** Always mounted; `visible` is false while another tab is in front. */
export default function OfficeView({ visible }: { visible: boolean }) {
  if (!visible) return null;
  return <PendingView icon={<BuildingIcon size={30} />} title="Escritório 2.5D" purpose="O squad atual como personagens num escritório animado." testId="office-view" />;
}
