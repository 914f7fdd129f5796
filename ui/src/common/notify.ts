// Desktop notifications: a synthesised sound, then the system's own notification through
// the back end, or the web notification service when the back end cannot show one.
import { invoke } from '../bridge';
import { playSoundOnce, type SoundKind } from './sound';

const UNAVAILABLE = 'Notificação desktop indisponível:';

export async function notify(title: string, message: string, enabled: boolean, sound: SoundKind = 'chime'): Promise<void> {
  if (!enabled) return;
  try {
    playSoundOnce(sound, 0.6);
  } catch (err) {
    // No audio device or a refused context: the notification still goes out.
    console.warn(UNAVAILABLE, err);
  }
  try {
    await invoke('send_native_notification', { title, message });
  } catch (nativeError) {
    try {
      await webNotification(title, message);
    } catch (err) {
      console.warn(UNAVAILABLE, err ?? nativeError);
    }
  }
}

async function webNotification(title: string, message: string): Promise<void> {
  if (typeof window === 'undefined' || !('Notification' in window)) return;
  let permission = Notification.permission;
  if (permission !== 'granted' && permission !== 'denied') permission = await Notification.requestPermission();
  if (permission === 'granted') new Notification(title, { body: message });
}
