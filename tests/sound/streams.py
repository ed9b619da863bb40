#!/usr/bin/env python3
"""Tells how a program's playback streams reached PipeWire.

streams.py DUMP BINARY [PID]: DUMP is what `pw-dump --monitor` wrote, a run of
JSON arrays of objects and their changes. Prints one line per playback stream
(media.class Stream/Output/Audio) whose client is the process BINARY (and
PID, when given), in the order they appeared: "pulseaudio" for a stream that came through
pipewire-pulse (the client's API is pipewire-pulse), else "pipewire".
"""
import json
import sys


def objects(text):
    decoder = json.JSONDecoder()
    pos = 0
    while True:
        while pos < len(text) and text[pos].isspace():
            pos += 1
        if pos >= len(text):
            return
        try:
            batch, pos = decoder.raw_decode(text, pos)
        except json.JSONDecodeError:
            # The monitor was ended in mid-write.
            return
        yield from batch


def main():
    dump, binary = sys.argv[1], sys.argv[2]
    pid = sys.argv[3] if len(sys.argv) > 3 else None
    with open(dump) as f:
        text = f.read()
    # An id is reused once its object is gone; the serial is not.
    clients = {}
    streams = []
    live = {}
    for obj in objects(text):
        info = obj.get("info")
        if info is None:
            live.pop(obj["id"], None)
            clients.pop(obj["id"], None)
            continue
        props = info.get("props") or {}
        kind = obj.get("type", "")
        if kind.endswith(":Client"):
            clients.setdefault(obj["id"], {}).update(props)
        elif kind.endswith(":Node"):
            if obj["id"] not in live:
                live[obj["id"]] = {}
                streams.append(live[obj["id"]])
            node = live[obj["id"]]
            node.update(props)
            # The client as it was when the stream was made.
            if "client" not in node and "client.id" in props:
                node["client"] = dict(clients.get(props["client.id"], {}))
    for props in streams:
        if props.get("media.class") != "Stream/Output/Audio":
            continue
        client = props.get("client", {})
        if client.get("application.process.binary") != binary:
            continue
        if pid is not None and str(client.get("application.process.id")) != pid:
            continue
        api = props.get("client.api") or client.get("client.api")
        print("pulseaudio" if api == "pipewire-pulse" else "pipewire")
    return 0


if __name__ == "__main__":
    sys.exit(main())
