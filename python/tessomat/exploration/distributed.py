"""Sweeps on a Dask cluster: each chunk of rules is one task on a worker.

Only sweeps given a client import this module, and so Dask (the optional
extra ``distributed``).  A worker is a long-lived process: a worker plugin
makes the engine's off-screen context as the worker joins, and the engine
keeps it, with its programs, for the worker's life.  The workers need
tessomat installed like the client.

A task that raises is retried by Dask; a chunk whose workers died is
submitted again, up to `attempts` times.  Rows come back chunk by chunk, in
the order the chunks finish.

On a node with several GPUs, :class:`DevicePin` gives each worker one of
them (:func:`pin_workers` registers it): the worker whose name ends in k
computes on the k-th device, unless TESSOMAT_EGL_DEVICE is set in its
environment already.
"""

from __future__ import annotations

import itertools
import logging
import os
import re
from typing import Callable, Dict, Iterable, Optional, Sequence

from distributed import KilledWorker, WorkerPlugin, as_completed


#: Times a chunk is run before its failure ends the sweep.
ATTEMPTS = 3


class ComputeContext(WorkerPlugin):
    """Makes the engine's off-screen context on each worker as it joins (the
    engine keeps it for the process's life), and logs which one it is."""

    name = "tessomat-compute-context"

    def setup(self, worker):
        from .. import engine
        try:
            context = engine.compute_context()
        except engine.EngineError as error:
            # Each chunk on this worker will say so, and be retried elsewhere.
            logging.getLogger(__name__).warning("no compute context: %s", error)
            return
        logging.getLogger(__name__).info("compute context: %s, %s", context["platform"],
                                         context["renderer"])


def choose_device(worker_name, devices: Sequence[int]) -> Optional[int]:
    """The EGL device for a worker: ``devices[k % len(devices)]`` for the
    number k that ends its name (LocalCluster names workers 0, 1, ...;
    ``dask worker --name node --nworkers 4`` names them node-0 to node-3).
    None leaves the engine's own choice: no devices, or no number in the name."""
    number = re.search(r"(\d+)$", str(worker_name))
    if not devices or number is None:
        return None
    return devices[int(number.group(1)) % len(devices)]


class DevicePin(WorkerPlugin):
    """Pins each worker to one EGL device and makes its context there, before
    any task runs.  A worker whose environment sets TESSOMAT_EGL_DEVICE keeps
    that device; the others get one by :func:`choose_device` from `devices`,
    the device numbers to share out: by default every hardware device the
    worker sees (``tessomat.engine.devices()``)."""

    name = "tessomat-device-pin"

    def __init__(self, devices: Optional[Sequence[int]] = None):
        self.devices = None if devices is None else list(devices)

    def setup(self, worker):
        from .. import engine
        log = logging.getLogger(__name__)
        if not os.environ.get("TESSOMAT_EGL_DEVICE"):
            devices = self.devices
            if devices is None:
                devices = [d["index"] for d in engine.devices() if not d["software"]]
            device = choose_device(worker.name, devices)
            if device is None:
                log.warning("worker %s: no device to pin to; the engine chooses", worker.name)
                return
            # Read by the engine when it makes the process's context, just below.
            os.environ["TESSOMAT_EGL_DEVICE"] = str(device)
        wanted = os.environ["TESSOMAT_EGL_DEVICE"]
        try:
            context = engine.compute_context()
        except engine.EngineError as error:
            log.warning("worker %s: no context on EGL device %s: %s", worker.name, wanted, error)
            return
        if str(context["device"]) != wanted:
            log.warning("worker %s already computes on %s (device %s), not on device %s",
                        worker.name, context["platform"], context["device"], wanted)


def pin_workers(client, devices: Optional[Sequence[int]] = None) -> Dict[str, Optional[int]]:
    """Pins every worker of `client`, and each one that joins later, to a
    device (:class:`DevicePin`); returns each worker's EGL device (None where
    it computes elsewhere).  Call it before the first sweep on the cluster."""
    client.register_plugin(DevicePin(devices))

    def device_in_use():
        from .. import engine
        try:
            return engine.compute_context()["device"]
        except engine.EngineError:
            return None

    return client.run(device_in_use)


#: Tasks queued on a cluster ahead of their results.
IN_FLIGHT = 256


def run_on_cluster(client, jobs: Iterable, arrived: Callable[[object], None],
                   attempts: int = ATTEMPTS, *, task: Callable) -> None:
    """Runs `task(job)` (a sweep's chunk, a search's or a survey's)
    for each of `jobs` on the workers of `client`; `arrived(result)` is called
    with each result as soon as it is back."""
    client.register_plugin(ComputeContext())
    tries = {}
    # Jobs are taken as results come back, so that a long run's jobs are
    # made as it goes rather than all before the first one runs.
    jobs = iter(jobs)

    def submit(job, attempt: int):
        future = client.submit(task, job, pure=False, retries=attempts - 1)
        tries[future.key] = (job, attempt, future)
        return future

    pending = as_completed([submit(job, 1) for job in itertools.islice(jobs, IN_FLIGHT)])
    try:
        for future in pending:
            job, attempt, _ = tries.pop(future.key)
            try:
                rows = future.result()
            except KilledWorker:
                if attempt >= attempts:
                    raise
                pending.add(submit(job, attempt + 1))
                continue
            finally:
                future.release()
            for job in itertools.islice(jobs, 1):
                pending.add(submit(job, 1))
            arrived(rows)
    finally:
        # On an error or an interrupt, what is still queued is not run.
        pending.clear()
        if tries:
            client.cancel([future for _, _, future in tries.values()])
