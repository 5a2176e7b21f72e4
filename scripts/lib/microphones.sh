# Sourced by run.sh. Two clients on one machine must not contend for one
# microphone: the first clients take the machine's capture devices, and
# every client past them speaks through the tone microphone.

# Prints "--client-setting ROLE:Rtc/microphone=tone", one word a line, for
# each role (in order) that finds no capture device left. The first argument
# is the sound cards' PCM list (/proc/asound/pcm); a missing list counts as
# no capture device.
tone_microphone_settings() {
  local pcm_list=$1
  shift
  local capture_devices
  capture_devices=$(grep -c capture "$pcm_list" 2>/dev/null || true)
  local taken=0 role
  for role in "$@"; do
    if [ "$taken" -ge "${capture_devices:-0}" ]; then
      printf '%s\n' --client-setting "$role:Rtc/microphone=tone"
    fi
    taken=$((taken + 1))
  done
}
