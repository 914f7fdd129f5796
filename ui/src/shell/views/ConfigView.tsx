// The configuration tab as the shell mounts it: the view over the application's updater.
import { ConfigView, type UpdaterPort } from '../../config/ConfigView';
import { checkForUpdateStrict, installUpdate } from '../../common/updater';

const updater: UpdaterPort = { check: checkForUpdateStrict, install: installUpdate };

export default function ConfigTab() {
  return <ConfigView updater={updater} />;
}
