import { createOfficeEngine } from '../../office/engine/engine';
import { OfficeView as Office } from '../../office/OfficeView';

/** Always mounted; `visible` is false while another tab is in front. */
export default function OfficeView({ visible }: { visible: boolean }) {
  return <Office visible={visible} createEngine={createOfficeEngine} />;
}
