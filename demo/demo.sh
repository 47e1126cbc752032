# The demo's run folder and the services it runs against, shared by
# scripts/demo and tests/package (sourced; bash). The caller stops what the
# functions start (demo_stop with STANDIN_PID, XVFB_PID).
#
#   demo_make_run RUN            the run folder made anew: the Navngo layout in
#                                releases 1398h1 and 1400h1, the newer packed
#                                with 7zz into an update archive, the simulated
#                                card NAVI holding the older one and two of the
#                                owner's files, the card table and the
#                                stand-in's catalogue; sets CARD, CARDS,
#                                CATALOGUE, OLD_RELEASE, NEW_RELEASE, MODEL
#   demo_start_service BIN RUN   the stand-in service BIN on a free loopback
#                                port; sets STANDIN_PID and SERVICE_URL
#   demo_export_environment RUN  what the program gets: the card, the
#                                stand-in, a short time away for the formatted
#                                card, its data and start entry in RUN
#   demo_start_xvfb RUN          a virtual X server; sets XVFB_PID and DISPLAY_NUMBER

OLD_RELEASE=1398h1
NEW_RELEASE=1400h1
MODEL="Model S7"

demo_key_text() { # DATE RELEASE
  printf '[license]\r\nDate@%s+stamp\r\nIranKovimar@%s+release\r\nserial=0001\r\n' "$1" "$2"
}

demo_random_file() { # PATH BYTES
  mkdir -p "$(dirname "$1")"
  head -c "$2" /dev/urandom >"$1"
}

demo_make_installation() { # FOLDER DATE RELEASE: the installation folder's content
  local folder="$1" i
  mkdir -p "$folder/Map"
  { printf 'MZ'; head -c 200000 /dev/urandom; } >"$folder/Navngo.exe"
  demo_key_text "$2" "$3" >"$folder/Map/CARD01.key"
  demo_random_file "$folder/Map/iran.fbl" 4000000
  demo_random_file "$folder/Map/tehran.fbl" 2000000
  for i in $(seq 1 40); do demo_random_file "$folder/Content/poi/p$i.poi" $((i * 1000)); done
  for i in $(seq 1 60); do demo_random_file "$folder/Res/skin/s$((i % 6))/r$i.bin" 300; done
  echo "$3" >"$folder/release.txt"
}

demo_make_run() { # RUN
  local run="$1"
  rm -rf "$run"
  mkdir -p "$run"/{served/updates,home,config,data,backup}
  CARD="$run/card"
  demo_make_installation "$run/release-old" 20190301101500 "$OLD_RELEASE"
  demo_make_installation "$run/release-new" 20240101000000 "$NEW_RELEASE"
  local archive="$run/served/updates/navngo-$NEW_RELEASE.7z"
  (cd "$run/release-new" && 7zz a -mx=1 "$archive" . >/dev/null)

  # The simulated card: the older installation and a few files of the owner.
  mkdir -p "$CARD"
  cp -a "$run/release-old" "$CARD/Navngo"
  mkdir -p "$CARD/Music" "$CARD/Photos"
  printf 'a song' >"$CARD/Music/song.mp3"
  printf 'a photo' >"$CARD/Photos/trip.jpg"

  # The card table and the stand-in's catalogue: either key file is known, and
  # both releases lead to the new one.
  CARDS="$run/cards.json"
  CATALOGUE="$run/catalogue.json"
  OLD_KEY="$(demo_key_text 20190301101500 "$OLD_RELEASE")" NEW_KEY="$(demo_key_text 20240101000000 "$NEW_RELEASE")" \
  CARD="$CARD" CARDS="$CARDS" CATALOGUE="$CATALOGUE" MODEL="$MODEL" RELEASE="$NEW_RELEASE" \
  ARCHIVE_NAME="$(basename "$archive")" ARCHIVE_MD5="$(md5sum "$archive" | cut -d' ' -f1)" \
  ARCHIVE_SIZE="$(stat -c %s "$archive")" \
  python3 - <<'PYTHON'
import json, os
e = os.environ
with open(e["CARDS"], "w") as f:
    json.dump([{"root": e["CARD"], "label": "NAVI", "readOnly": False, "ready": True}], f)
update = {"carModel": e["MODEL"], "url": "{base}/updates/" + e["ARCHIVE_NAME"],
          "size": int(e["ARCHIVE_SIZE"]), "md5hash": e["ARCHIVE_MD5"]}
other = dict(update, carModel="مدل ۵")
licenses = [{"licContent": e[key], "mapCodeName": "IranKovimar", "mapCodeId": "21", "carBrand": "چری",
             "releaseName": e["RELEASE"], "updateFiles": [update, other]} for key in ("OLD_KEY", "NEW_KEY")]
with open(e["CATALOGUE"], "w") as f:
    json.dump({"licenses": licenses, "latestUpdate": {"latestUpdateVersion": e["RELEASE"]}}, f,
              ensure_ascii=False, indent=1)
PYTHON
}

# Prints what COMMAND prints once it prints something, trying for up to
# 10 s while PID runs; fails otherwise.
demo_await() { # PID COMMAND...
  local pid="$1" found
  shift
  for _ in $(seq 1 100); do
    found="$("$@")"
    if [ -n "$found" ]; then
      printf '%s\n' "$found"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

demo_start_service() { # BIN RUN
  local bin="$1" run="$2"
  "$bin" --port 0 --catalogue "$CATALOGUE" --files "$run/served" >"$run/standin.out" 2>"$run/standin.log" &
  STANDIN_PID=$!
  SERVICE_URL="$(demo_await "$STANDIN_PID" sed -n 's/^listening on //p' "$run/standin.out")" || {
    cat "$run/standin.log" >&2
    return 1
  }
}

demo_export_environment() { # RUN
  local run="$1"
  export VELMOR_CARDS="$CARDS"
  export VELMOR_SERVICE_URL="$SERVICE_URL"
  # The support sentence and the updater page name the stand-in's site.
  VELMOR_WEBSITE_URL="$(printf '%s' "$SERVICE_URL" | sed -E 's#^([A-Za-z]+://[^/]+).*#\1#')"
  export VELMOR_WEBSITE_URL
  export VELMOR_DISKPREP_AWAY_MS=500
  export XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config"
  unset windir
}

demo_start_xvfb() { # RUN
  local run="$1"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$run/xvfb.display" 2>"$run/xvfb.log" &
  XVFB_PID=$!
  DISPLAY_NUMBER="$(demo_await "$XVFB_PID" grep -o '[0-9][0-9]*' "$run/xvfb.display")" || {
    cat "$run/xvfb.log" >&2
    return 1
  }
}

# Ends what the caller started, by its process id; the exit code stays.
demo_stop() { # PID
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
