# SPDX-License-Identifier: GPL-3.0-or-later
# Reads metrics in the Prometheus text format with the Prometheus client library's own parser, from
# standard input or from the URL given, and prints every sample as one JSON object:
# {"name{label=value,...}": value}, labels in name order. A text the parser refuses ends with status 1.
import json
import sys
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

if len(sys.argv) > 1:
    with urllib.request.urlopen(sys.argv[1], timeout=10) as response:
        content_type = response.headers.get("Content-Type", "")
        text = response.read().decode("utf-8")
    if not content_type.startswith("text/plain"):
        sys.exit("content type " + content_type)
else:
    text = sys.stdin.read()

samples = {}
try:
    for family in text_string_to_metric_families(text):
        for sample in family.samples:
            labels = ",".join(f"{key}={value}" for key, value in sorted(sample.labels.items()))
            samples[f"{sample.name}{{{labels}}}"] = sample.value
except ValueError as error:
    sys.exit(f"not the Prometheus text format: {error}")
print(json.dumps(samples))
