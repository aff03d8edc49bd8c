#!/usr/bin/env python3
"""Checks lines of "<schema JSON>\t<value JSON>" with Python's jsonschema (draft 7): every value
must be valid. Prints the failures and exits with 1 when there are any."""
import json
import sys

import jsonschema

checked = failures = 0
with open(sys.argv[1], encoding="utf-8") as lines:
    for line in lines:
        schema_text, value_text = line.rstrip("\n").split("\t")
        errors = list(jsonschema.Draft7Validator(json.loads(schema_text)).iter_errors(json.loads(value_text)))
        checked += 1
        if errors:
            failures += 1
            print(f"{value_text} against {schema_text}: {errors[0].message}")
print(f"{checked} values checked, {failures} rejected")
sys.exit(1 if failures else 0)
