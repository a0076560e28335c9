# shellcheck shell=bash
# masked LOG: the log with its dates and times replaced, so that the logs of
# two runs compare byte for byte.
masked() {
  sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4}#DD/MM/YYYY#g; s/[0-9]{2}:[0-9]{2}:[0-9]{2}/hh:mm:ss/g' "$1"
}
