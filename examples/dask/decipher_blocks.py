#!/usr/bin/env python3
"""Deciphers a file of DUKPT PIN blocks (written by make_blocks.py) on a Dask
cluster, through the Python binding of DecryptDLL on every worker, and checks
that each PIN is the one the file was made with.

The file is read as a dask.bag of lines in byte ranges, several partitions a
worker. Each partition runs on a worker process: the worker's Python imports
the binding, which loads libDecryptDLL (DECRYPTDLL_LIBRARY on that machine,
else the installed library); the partition makes its own BDK handle, derives
each record's DUKPT PIN key from it (ANSI X9.24-1 Triple-DES or ANSI X9.24-3
AES), deciphers the ISO 9564-1 PIN block, and closes every key before it
returns. Where the binding offers decryptdll_dukpt_pin_decipher_batch, a
partition hands all its records to that one call (the library derives the
PIN keys side by side), else it makes the single calls for each record;
--batch no keeps the single calls.

Without --scheduler the job starts a LocalCluster of --workers worker
processes of one thread each; with --scheduler tcp://HOST:8786 it runs on the
cluster of that scheduler, whose workers must have the library, the binding
and the input file (at the same path, or a shared or fsspec URL).

    decipher_blocks.py blocks.jsonl
    decipher_blocks.py --scheduler tcp://scheduler:8786 /shared/blocks.jsonl

The exit status is 0 only when every record was deciphered to its PIN (and,
with --expect, there were that many records).
"""

from __future__ import annotations

import argparse
import hmac
import json
import math
import os
import socket
import sys
import time
from typing import Iterable, Optional

import dask
import dask.bag
from distributed import Client, LocalCluster

# The test BDKs of ANSI X9.24-1 A.4 and of the ANSI X9.24-3-2017 supplement,
# the defaults of make_blocks.py.
TEST_BDKS = {"tdes": "0123456789ABCDEFFEDCBA9876543210",
             "aes": "FEDCBA9876543210F1F1F1F1F1F1F1F1"}
# Failures a summary keeps as examples.
EXAMPLES_KEPT = 5


# ---- run on the workers -------------------------------------------------------
# These functions are sent to the workers with the job (cloudpickle takes the
# functions of a script by value), so a worker needs only the binding.


def _binding():
    import decryptdll  # the worker's own: it loads the worker's library

    return decryptdll


def library_on_worker() -> dict:
    """Which library a worker process loaded."""
    decryptdll = _binding()
    return {"host": socket.gethostname(), "pid": os.getpid(),
            "version": decryptdll.decryptdll_version(),
            "library": os.environ.get("DECRYPTDLL_LIBRARY", "(the installed library)"),
            "batch": hasattr(decryptdll, "decryptdll_dukpt_pin_decipher_batch")}


def _pin_key(decryptdll, bdk, kind: str, ksn: bytes):
    if kind == "tdes":
        return decryptdll.decryptdll_dukpt_tdes_key(bdk, "bdk", ksn, "pin")
    return decryptdll.decryptdll_dukpt_aes_key(bdk, "bdk", ksn, "pin", "aes128")


def _decipher_one(decryptdll, bdk, kind: str, record: dict) -> tuple[Optional[str], str]:
    """(the PIN or None, the refusal's text or "")."""
    try:
        with _pin_key(decryptdll, bdk, kind, bytes.fromhex(record["ksn"])) as pin_key:
            return decryptdll.decryptdll_pin_block_decipher(
                pin_key, int(record["format"]), record["pan"], bytes.fromhex(record["block"])), ""
    except (decryptdll.DecryptDLLError, ValueError, KeyError, TypeError) as error:
        return None, str(error)


def _decipher_batch(decryptdll, bdk, records: list[dict]) -> list[tuple]:
    """The answers of _decipher_one for |records|, from one
    decryptdll_dukpt_pin_decipher_batch call for all that are well formed."""
    answers: list[tuple[Optional[str], str]] = [(None, "")] * len(records)
    requests, places = [], []
    for place, record in enumerate(records):
        try:
            requests.append(decryptdll.DukptPinRequest(
                bdk, "bdk", bytes.fromhex(record["ksn"]), int(record["format"]), record["pan"],
                bytes.fromhex(record["block"]), "aes128"))
            places.append(place)
        except (ValueError, KeyError, TypeError) as error:
            answers[place] = (None, str(error))
    # One thread: the worker process is the unit of parallelism here.
    results = decryptdll.decryptdll_dukpt_pin_decipher_batch(requests, threads=1)
    for place, result in zip(places, results):
        answers[place] = (result.value, "") if result.ok else (
            None, str(result.error("decryptdll_dukpt_pin_decipher_batch")))
    return answers


def _same_pin(pin: Optional[str], made: object) -> bool:
    # Compared as secrets are, in constant time.
    return pin is not None and isinstance(made, str) and hmac.compare_digest(
        pin.encode("ascii"), made.encode("ascii", errors="replace"))


def decipher_partition(lines: Iterable[str], bdk_hex: str, kind: str,
                       use_batch: bool) -> list[dict]:
    """One result per record of the partition: its id, KSN, whether the PIN
    deciphered is the one made, the refusal's text if there was one, and the
    worker process that deciphered it. The clear PINs stay in this
    function."""
    decryptdll = _binding()
    worker = f"{socket.gethostname()}:{os.getpid()}"
    records = []
    results = []
    for line in lines:
        if not line.strip():
            continue
        try:
            records.append(json.loads(line))
        except ValueError as error:
            results.append({"id": None, "ksn": "", "match": False, "error": f"line: {error}",
                            "worker": worker})
    algorithm = "tdes" if kind == "tdes" else "aes"
    with decryptdll.decryptdll_key_create(algorithm, "bdk", bytes.fromhex(bdk_hex)) as bdk:
        if use_batch and hasattr(decryptdll, "decryptdll_dukpt_pin_decipher_batch"):
            answers = _decipher_batch(decryptdll, bdk, records)
        else:
            answers = [_decipher_one(decryptdll, bdk, kind, record) for record in records]
    for record, (pin, error) in zip(records, answers):
        results.append({"id": record.get("id"), "ksn": record.get("ksn", ""),
                        "match": _same_pin(pin, record.get("pin")), "error": error,
                        "worker": worker})
    return results


def summarize_partition(results: Iterable[dict]) -> dict:
    summary = {"records": 0, "matched": 0, "refused": 0, "ids": 0, "examples": [],
               "workers": set(), "partitions": 1}
    for result in results:
        summary["records"] += 1
        summary["workers"].add(result["worker"])
        summary["ids"] += result["id"] if isinstance(result["id"], int) else 0
        if result["match"]:
            summary["matched"] += 1
            continue
        summary["refused"] += 1 if result["error"] else 0
        if len(summary["examples"]) < EXAMPLES_KEPT:
            summary["examples"].append(result)
    return summary


def merge_summaries(summaries: Iterable[dict]) -> dict:
    total = {"records": 0, "matched": 0, "refused": 0, "ids": 0, "examples": [],
             "workers": set(), "partitions": 0}
    for summary in summaries:
        for field in ("records", "matched", "refused", "ids", "partitions"):
            total[field] += summary[field]
        total["examples"] = (total["examples"] + summary["examples"])[:EXAMPLES_KEPT]
        total["workers"] |= summary["workers"]
    return total


# ---- run on the client ------------------------------------------------------


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("input", help="the JSON Lines file of make_blocks.py (path or URL)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running cluster's scheduler, tcp://HOST:8786 (default: a "
                             "LocalCluster)")
    parser.add_argument("--workers", type=int,
                        help="worker processes: of the LocalCluster (4), or awaited on the "
                             "scheduler's cluster before the job starts (1)")
    parser.add_argument("--partitions", type=int, default=0,
                        help="partitions of the file (default: 4 for each worker thread)")
    parser.add_argument("--kind", choices=sorted(TEST_BDKS), default="tdes",
                        help="Triple-DES (X9.24-1) or AES (X9.24-3) DUKPT, as made (tdes)")
    parser.add_argument("--bdk", help="the BDK in hex (the kind's published test BDK)")
    parser.add_argument("--batch", choices=("auto", "no"), default="auto",
                        help="decipher a partition in one decryptdll_dukpt_pin_decipher_batch "
                             "call where every worker's binding has it (auto), or by single "
                             "calls (no)")
    parser.add_argument("--output", metavar="FOLDER",
                        help="also write each record's result (id, KSN, match, refusal, worker; "
                             "no PIN) as JSON Lines files into FOLDER")
    parser.add_argument("--expect", type=int, help="fail unless the file has this many records")
    args = parser.parse_args()
    bdk_hex = args.bdk or TEST_BDKS[args.kind]

    start = time.monotonic()
    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers or 4, threads_per_worker=1,
                               processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        try:
            client.wait_for_workers(args.workers or 1, timeout=120)
        except TimeoutError:
            print(f"decipher_blocks: fewer than {args.workers or 1} workers joined in 120 s",
                  file=sys.stderr)
            return 1
        workers = client.run(library_on_worker)
        if not workers:
            print("decipher_blocks: the cluster has no workers", file=sys.stderr)
            return 1
        for address, library in sorted(workers.items()):
            print(f"worker {address}: pid {library['pid']} on {library['host']}, DecryptDLL "
                  f"{library['version']} from {library['library']}")
        use_batch = args.batch == "auto" and all(
            library["batch"] for library in workers.values())
        print("deciphering " + ("a partition in one decryptdll_dukpt_pin_decipher_batch call"
                                if use_batch else "by single calls (decryptdll_dukpt_*_key, "
                                "decryptdll_pin_block_decipher)"))
        threads = sum(client.nthreads().values())
        partitions = args.partitions or 4 * threads
        lines = dask.bag.read_text(args.input, blocksize=_blocksize(args.input, partitions))
        results = lines.map_partitions(decipher_partition, bdk_hex, args.kind, use_batch)
        summary = results.reduction(summarize_partition, merge_summaries)
        if args.output:
            writes = results.map(json.dumps).to_textfiles(
                os.path.join(args.output, "results-*.jsonl"), last_endline=True, compute=False)
            summary, _ = dask.compute(summary, writes)
        else:
            summary = summary.compute()
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    seconds = time.monotonic() - start
    records = summary["records"]
    print(f"decipher_blocks: {records} records in {summary['partitions']} partitions on "
          f"{len(summary['workers'])} worker processes, {seconds:.1f} s: {summary['matched']} "
          f"PINs as made, {records - summary['matched']} not ({summary['refused']} refused)")
    for example in summary["examples"]:
        print(f"  record {example['id']} (KSN {example['ksn']}): "
              f"{example['error'] or 'another PIN'}")
    failed = records == 0 or summary["matched"] != records
    if args.expect is not None and (records != args.expect or
                                    summary["ids"] != args.expect * (args.expect - 1) // 2):
        print(f"decipher_blocks: {args.expect} records 0 to {args.expect - 1} expected, "
              f"read {records}", file=sys.stderr)
        failed = True
    if cluster is not None and f"{socket.gethostname()}:{os.getpid()}" in summary["workers"]:
        print("decipher_blocks: a partition ran in the client's process", file=sys.stderr)
        failed = True
    return 1 if failed else 0


def _blocksize(path: str, partitions: int) -> int:
    """Bytes a partition so that the file makes about |partitions| of them."""
    import fsspec

    with fsspec.open(path, "rb") as file:
        size = file.seek(0, os.SEEK_END)
    return max(math.ceil(size / max(partitions, 1)), 1)


if __name__ == "__main__":
    sys.exit(main())
