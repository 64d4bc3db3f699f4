#!/usr/bin/python3
"""A fake NetworkManager for tests, on the bus that DBUS_SYSTEM_BUS_ADDRESS names.

It answers the part of NetworkManager's D-Bus interface that the dial-up backend uses: the
settings (ListConnections, AddConnection2, GetSettings, GetSecrets, Update2, ClearSecrets), the agent manager,
ActivateConnection and DeactivateConnection, the active VPN connection with its state signals,
and its Ip4Config. What an activation does is scripted through the control interface
(test.FakeNetworkManager on /org/freedesktop/NetworkManager):

  SetScript(json)   the outcome of the next activations, a JSON object:
      {"outcome": "activate"}                 through the states to activated
      {"outcome": "fail", "reason": 10}       through the states to failed with that reason
      {"outcome": "hang"}                     stays connecting, no further signal
      {"outcome": "error", "name": ..., "text": ...}  ActivateConnection answers this D-Bus error
      {"outcome": "no-reply"}                 ActivateConnection is never answered
    with optional "address" (the Ip4Config address, default 10.64.0.2), "password" (the only
    password the gateway accepts: another one fails with reason 10), "add-error" / "update-error"
    / "register-error" ({"name", "text"}) to refuse those calls, "settings-no-reply": true to leave
    GetSettings unanswered, "register-no-reply": true to leave the agent's registration unanswered,
    "end-after-ms" (a connection asked to deactivate stays deactivating that long before it ends, as
    a VPN whose plugin takes its time to tear the tunnel down).
  Journal()         every call received, as "Method arg..." lines (secrets never included)
  Dump(path)        the stored settings of a profile with their D-Bus types, secrets included, as JSON
  AnsweredSecrets() the secrets the last agent answered, as JSON
  Agents()          the number of registered agents
  AddActiveVpn(name, address, permissions)  an activated VPN connection named `name` whose
                    Ip4Config holds address, its profile's connection.permissions the list given
  AddActive(json)   the same from a JSON object: "name", "address", "permissions" (a list),
                    "type" (the profile's connection.type, default "vpn"; another type makes an
                    active connection that is not a VPN) and "service-type" (its vpn.service-type)
  Drop(path)        the active connection drops (VPN state disconnected, reason 4)
  Quit()            leaves the bus at once, as a NetworkManager that stops
  Leave()           gives up its name on the bus and its settings objects, keeping its profiles and
                    active connections, as a NetworkManager that restarts under a running tunnel
  ComeBack()        takes the name again (sent to the fake's unique name, since the other is gone),
                    and serves the settings again 0.7 s later, as NetworkManager starting does, each
                    profile at a new path

An activation of a profile that already has an active connection is refused with
ConnectionAlreadyActive, as NetworkManager refuses a second activation of a VPN profile.
"""

import json

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NM = 'org.freedesktop.NetworkManager'
NM_PATH = '/org/freedesktop/NetworkManager'
SETTINGS = NM + '.Settings'
SETTINGS_PATH = NM_PATH + '/Settings'
CONNECTION = NM + '.Settings.Connection'
AGENT_MANAGER = NM + '.AgentManager'
AGENT_MANAGER_PATH = NM_PATH + '/AgentManager'
ACTIVE = NM + '.Connection.Active'
VPN = NM + '.VPN.Connection'
IP4 = NM + '.IP4Config'
AGENT = NM + '.SecretAgent'
AGENT_PATH = NM_PATH + '/SecretAgent'
PROPS = 'org.freedesktop.DBus.Properties'
CONTROL = 'test.FakeNetworkManager'

VPN_PREPARE, VPN_NEED_AUTH, VPN_CONNECT, VPN_IP_CONFIG_GET, VPN_ACTIVATED, VPN_FAILED, VPN_DISCONNECTED = range(1, 8)
ACTIVE_ACTIVATING, ACTIVE_ACTIVATED, ACTIVE_DEACTIVATING, ACTIVE_DEACTIVATED = range(1, 5)

journal = []
script = {'outcome': 'activate'}
agents = {}  # unique bus name -> identifier
bus_name = []  # the well-known name while owned (Restart gives it up for a while)
answered_secrets = {}
counter = [0]
LOOP = GLib.MainLoop()


def next_id():
    counter[0] += 1
    return counter[0]


def signature_of(value):
    if isinstance(value, dbus.Boolean):
        return 'b'
    if isinstance(value, dbus.Int64):
        return 'x'
    if isinstance(value, dbus.UInt64):
        return 't'
    if isinstance(value, dbus.Int32):
        return 'i'
    if isinstance(value, dbus.UInt32):
        return 'u'
    if isinstance(value, dbus.Byte):
        return 'y'
    if isinstance(value, dbus.ObjectPath):
        return 'o'
    if isinstance(value, dbus.String):
        return 's'
    if isinstance(value, dbus.Dictionary):
        return 'a{' + (value.signature or 'sv') + '}'
    if isinstance(value, (dbus.Array, dbus.ByteArray)):
        return 'a' + (value.signature or 'v')
    return '?'


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int64, dbus.UInt64, dbus.Int32, dbus.UInt32, dbus.Byte)):
        return int(value)
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return str(value)


def raise_scripted(key):
    error = script.get(key)
    if error:
        raise dbus.exceptions.DBusException(error.get('text', ''), name=error['name'])


class PropertyObject(dbus.service.Object):
    """An object with read-only properties per interface."""

    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.props = {}

    @dbus.service.method(PROPS, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        try:
            return self.props[interface][name]
        except KeyError:
            raise dbus.exceptions.DBusException('no property ' + name,
                                                name='org.freedesktop.DBus.Error.InvalidArgs')

    @dbus.service.method(PROPS, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.props.get(interface, {})


class Ip4Config(PropertyObject):
    def __init__(self, bus, address):
        path = NM_PATH + '/IP4Config/%d' % next_id()
        super().__init__(bus, path)
        self.path = path
        self.props[IP4] = {
            'AddressData': dbus.Array([dbus.Dictionary({'address': dbus.String(address),
                                                        'prefix': dbus.UInt32(32, variant_level=1)},
                                                       signature='sv')], signature='a{sv}'),
        }


class ActiveConnection(PropertyObject):
    def __init__(self, bus, manager, profile):
        path = NM_PATH + '/ActiveConnection/%d' % next_id()
        super().__init__(bus, path)
        self.path = path
        self.manager = manager
        self.profile = profile
        self.ended = False
        self.props[ACTIVE] = {
            'Connection': dbus.ObjectPath(profile.path),
            'Id': dbus.String(profile.id()),
            'Type': dbus.String('vpn'),
            'Vpn': dbus.Boolean(True),
            'State': dbus.UInt32(ACTIVE_ACTIVATING),
            'Ip4Config': dbus.ObjectPath('/'),
        }
        self.props[VPN] = {'VpnState': dbus.UInt32(VPN_PREPARE), 'Banner': dbus.String('')}

    @dbus.service.signal(VPN, signature='uu')
    def VpnStateChanged(self, state, reason):
        pass

    @dbus.service.signal(ACTIVE, signature='uu')
    def StateChanged(self, state, reason):
        pass

    def set_vpn_state(self, state, reason=1):
        if self.ended:
            return
        self.props[VPN]['VpnState'] = dbus.UInt32(state)
        self.VpnStateChanged(dbus.UInt32(state), dbus.UInt32(reason))
        active = {VPN_ACTIVATED: ACTIVE_ACTIVATED, VPN_FAILED: ACTIVE_DEACTIVATED,
                  VPN_DISCONNECTED: ACTIVE_DEACTIVATED}.get(state)
        if active:
            self.props[ACTIVE]['State'] = dbus.UInt32(active)
            self.StateChanged(dbus.UInt32(active), dbus.UInt32(reason))
        if state in (VPN_FAILED, VPN_DISCONNECTED):
            self.end()

    def end(self):
        self.ended = True
        self.manager.forget(self)
        self.remove_from_connection()

    def run(self, outcome):
        """Walks the scripted states, asking the agent for the secrets as NetworkManager does."""
        self.set_vpn_state(VPN_NEED_AUTH)
        # As NetworkManager does, the agents are asked in turn until one has the secrets.
        self.ask_agents(outcome, list(agents))

    def ask_agents(self, outcome, waiting):
        if not waiting:
            self.set_vpn_state(VPN_FAILED, 9)  # no secrets
            return
        agent = waiting.pop(0)
        bus = self.connection
        proxy = bus.get_object(agent, AGENT_PATH, introspect=False)
        settings = self.profile.settings_without_secrets()

        def answered(secrets):
            answered_secrets.clear()
            answered_secrets.update(plain(secrets))
            journal.append('GetSecrets answered')
            self.after_secrets(outcome, answered_secrets)

        def refused(error):
            journal.append('GetSecrets refused ' + error.get_dbus_name())
            self.ask_agents(outcome, waiting)

        proxy.GetSecrets(settings, dbus.ObjectPath(self.profile.path), 'vpn', dbus.Array([], signature='s'),
                         dbus.UInt32(1), dbus_interface=AGENT, reply_handler=answered, error_handler=refused)

    def after_secrets(self, outcome, secrets):
        self.set_vpn_state(VPN_CONNECT)
        if outcome['outcome'] == 'hang':
            return
        if outcome['outcome'] == 'fail':
            self.set_vpn_state(VPN_FAILED, int(outcome['reason']))
            return
        wanted = outcome.get('password')
        given = secrets.get('vpn', {}).get('secrets', {}).get('password')
        # A key the profile leaves to an agent (flags 1) must come from the agent, as the plugin
        # needs it to start IPsec.
        data = self.profile.settings.get('vpn', {}).get('data', {})
        if str(data.get('ipsec-psk-flags', '0')) == '1' and \
                not secrets.get('vpn', {}).get('secrets', {}).get('ipsec-psk'):
            self.set_vpn_state(VPN_FAILED, 9)  # no secrets
            return
        if wanted is not None and given != wanted:
            self.set_vpn_state(VPN_FAILED, 10)  # login failed
            return
        self.set_vpn_state(VPN_IP_CONFIG_GET)
        config = Ip4Config(self.connection, outcome.get('address', '10.64.0.2'))
        self.manager.configs.append(config)
        self.props[ACTIVE]['Ip4Config'] = dbus.ObjectPath(config.path)
        self.set_vpn_state(VPN_ACTIVATED)


class Profile(dbus.service.Object):
    def __init__(self, bus, settings):
        self.path = SETTINGS_PATH + '/%d' % next_id()
        super().__init__(bus, self.path)
        self.settings = settings

    def id(self):
        return str(self.settings.get('connection', {}).get('id', ''))

    def settings_without_secrets(self):
        copy = dbus.Dictionary({}, signature='sa{sv}')
        for name, values in self.settings.items():
            inner = dbus.Dictionary({}, signature='sv')
            for key, value in values.items():
                if name == 'vpn' and key == 'secrets':
                    continue
                inner[key] = value
            copy[name] = inner
        return copy

    @dbus.service.method(CONNECTION, in_signature='', out_signature='a{sa{sv}}',
                         async_callbacks=('reply', 'error'))
    def GetSettings(self, reply, error):
        journal.append('GetSettings ' + self.path)
        if not script.get('settings-no-reply'):
            reply(self.settings_without_secrets())

    @dbus.service.method(CONNECTION, in_signature='s', out_signature='a{sa{sv}}')
    def GetSecrets(self, setting):
        journal.append('GetSecrets ' + self.path + ' ' + setting)
        secrets = self.settings.get('vpn', {}).get('secrets', dbus.Dictionary({}, signature='ss'))
        return {'vpn': {'secrets': secrets}}

    @dbus.service.method(CONNECTION, in_signature='a{sa{sv}}ua{sv}', out_signature='a{sv}')
    def Update2(self, settings, flags, args):
        journal.append('Update2 %s 0x%x' % (self.path, flags))
        raise_scripted('update-error')
        # As NetworkManager does: settings without secrets keep the secrets stored before.
        old = self.settings.get('vpn', {}).get('secrets')
        if old and 'secrets' not in settings.get('vpn', {}) and 'vpn' in settings:
            settings['vpn']['secrets'] = old
        self.settings = settings
        return dbus.Dictionary({}, signature='sv')

    @dbus.service.method(CONNECTION, in_signature='', out_signature='')
    def ClearSecrets(self):
        journal.append('ClearSecrets ' + self.path)
        self.settings.get('vpn', {}).pop('secrets', None)

    @dbus.service.method(CONNECTION, in_signature='', out_signature='')
    def Delete(self):
        journal.append('Delete ' + self.path)


class Settings(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, SETTINGS_PATH)
        self.profiles = []

    @dbus.service.method(SETTINGS, in_signature='', out_signature='ao')
    def ListConnections(self):
        journal.append('ListConnections')
        return dbus.Array([dbus.ObjectPath(p.path) for p in self.profiles], signature='o')

    @dbus.service.method(SETTINGS, in_signature='a{sa{sv}}ua{sv}', out_signature='oa{sv}')
    def AddConnection2(self, settings, flags, args):
        journal.append('AddConnection2 0x%x' % flags)
        raise_scripted('add-error')
        uuid = settings.get('connection', {}).get('uuid')
        if uuid and any(p.settings.get('connection', {}).get('uuid') == uuid for p in self.profiles):
            raise dbus.exceptions.DBusException('A connection with this UUID already exists.',
                                                name='org.freedesktop.NetworkManager.Settings.UuidExists')
        profile = Profile(self.connection, settings)
        self.profiles.append(profile)
        return dbus.ObjectPath(profile.path), dbus.Dictionary({}, signature='sv')

    def find(self, path):
        return next((p for p in self.profiles if p.path == path), None)


class AgentManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, AGENT_MANAGER_PATH)

    @dbus.service.method(AGENT_MANAGER, in_signature='s', out_signature='', sender_keyword='sender',
                         async_callbacks=('reply', 'error'))
    def Register(self, identifier, sender=None, reply=None, error=None):
        self.register(identifier, sender, reply, error)

    @dbus.service.method(AGENT_MANAGER, in_signature='su', out_signature='', sender_keyword='sender',
                         async_callbacks=('reply', 'error'))
    def RegisterWithCapabilities(self, identifier, capabilities, sender=None, reply=None, error=None):
        self.register(identifier, sender, reply, error)

    def register(self, identifier, sender, reply, error):
        journal.append('RegisterAgent %s' % identifier)
        if script.get('register-no-reply'):
            return
        try:
            raise_scripted('register-error')
        except dbus.exceptions.DBusException as refused:
            error(refused)
            return
        agents[sender] = identifier
        reply()

    @dbus.service.method(AGENT_MANAGER, in_signature='', out_signature='', sender_keyword='sender')
    def Unregister(self, sender=None):
        journal.append('UnregisterAgent')
        if sender not in agents:
            raise dbus.exceptions.DBusException('not registered', name=NM + '.AgentManager.NotRegistered')
        del agents[sender]


class Manager(PropertyObject):
    def __init__(self, bus, settings):
        super().__init__(bus, NM_PATH)
        self.settings = settings
        self.active = []
        self.configs = []
        self.props[NM] = {'Version': dbus.String('1.42.4'), 'ActiveConnections': dbus.Array([], signature='o')}

    def forget(self, active):
        if active in self.active:
            self.active.remove(active)
        self.props[NM]['ActiveConnections'] = dbus.Array([dbus.ObjectPath(a.path) for a in self.active],
                                                         signature='o')

    @dbus.service.method(NM, in_signature='ooo', out_signature='o', async_callbacks=('reply', 'error'))
    def ActivateConnection(self, connection, device, specific, reply, error):
        journal.append('ActivateConnection %s %s %s' % (connection, device, specific))
        outcome = dict(script)
        if outcome['outcome'] == 'no-reply':
            return
        if outcome['outcome'] == 'error':
            error(dbus.exceptions.DBusException(outcome.get('text', ''), name=outcome['name']))
            return
        profile = self.settings.find(connection)
        if profile is None:
            error(dbus.exceptions.DBusException('no connection', name=NM + '.UnknownConnection'))
            return
        if any(a.profile is profile for a in self.active):
            error(dbus.exceptions.DBusException('Connection is already active',
                                                name=NM + '.ConnectionAlreadyActive'))
            return
        active = ActiveConnection(self.connection, self, profile)
        self.active.append(active)
        self.props[NM]['ActiveConnections'] = dbus.Array([dbus.ObjectPath(a.path) for a in self.active],
                                                         signature='o')
        reply(dbus.ObjectPath(active.path))
        GLib.idle_add(lambda: active.run(outcome) and False)

    @dbus.service.method(NM, in_signature='o', out_signature='')
    def DeactivateConnection(self, path):
        journal.append('DeactivateConnection ' + path)
        active = next((a for a in self.active if a.path == path), None)
        if active is None:
            raise dbus.exceptions.DBusException('not active', name=NM + '.ConnectionNotActive')
        linger = int(script.get('end-after-ms', 0))
        if linger <= 0:
            active.set_vpn_state(VPN_DISCONNECTED, 2)  # user disconnected
            return
        if active.props[ACTIVE]['State'] != ACTIVE_DEACTIVATING:
            active.props[ACTIVE]['State'] = dbus.UInt32(ACTIVE_DEACTIVATING)
            active.StateChanged(dbus.UInt32(ACTIVE_DEACTIVATING), dbus.UInt32(2))
            GLib.timeout_add(linger, lambda: active.set_vpn_state(VPN_DISCONNECTED, 2) and False)

    @dbus.service.method(CONTROL, in_signature='s', out_signature='')
    def SetScript(self, text):
        script.clear()
        script.update(json.loads(text))

    @dbus.service.method(CONTROL, in_signature='', out_signature='as')
    def Journal(self):
        return dbus.Array(journal, signature='s')

    @dbus.service.method(CONTROL, in_signature='o', out_signature='s')
    def Dump(self, path):
        profile = self.settings.find(path)
        if profile is None:
            return ''
        dump = {}
        for name, values in profile.settings.items():
            dump[str(name)] = {str(k): {'sig': signature_of(v), 'value': plain(v)} for k, v in values.items()}
        return json.dumps(dump)

    @dbus.service.method(CONTROL, in_signature='', out_signature='s')
    def AnsweredSecrets(self):
        return json.dumps(answered_secrets)

    @dbus.service.method(CONTROL, in_signature='', out_signature='u')
    def Agents(self):
        return len(agents)

    @dbus.service.method(CONTROL, in_signature='o', out_signature='')
    def Drop(self, path):
        active = next((a for a in self.active if a.path == path), None)
        if active is not None:
            active.set_vpn_state(VPN_DISCONNECTED, 4)  # service stopped

    @dbus.service.method(CONTROL, in_signature='ssas', out_signature='o')
    def AddActiveVpn(self, name, address, permissions):
        """An activated VPN connection of another program, named `name`, holding `address`."""
        return self.add_active({'name': str(name), 'address': str(address),
                                'permissions': [str(p) for p in permissions]})

    @dbus.service.method(CONTROL, in_signature='s', out_signature='o')
    def AddActive(self, text):
        """An activated connection as the JSON object describes it (see the module's text)."""
        return self.add_active(json.loads(text))

    def add_active(self, wanted):
        kind = wanted.get('type', 'vpn')
        connection = dbus.Dictionary({'id': dbus.String(wanted['name']), 'type': dbus.String(kind)}, signature='sv')
        if wanted.get('permissions'):
            connection['permissions'] = dbus.Array(wanted['permissions'], signature='s')
        settings = dbus.Dictionary({'connection': connection}, signature='sa{sv}')
        if wanted.get('service-type'):
            settings['vpn'] = dbus.Dictionary({'service-type': dbus.String(wanted['service-type'])}, signature='sv')
        profile = self.settings.AddConnection2(settings, dbus.UInt32(0), dbus.Dictionary({}, signature='sv'))[0]
        active = ActiveConnection(self.connection, self, self.settings.find(profile))
        active.props[ACTIVE]['Type'] = dbus.String(kind)
        active.props[ACTIVE]['Vpn'] = dbus.Boolean(kind == 'vpn')
        self.active.append(active)
        self.forget(None)
        config = Ip4Config(self.connection, wanted['address'])
        self.configs.append(config)
        active.props[ACTIVE]['Ip4Config'] = dbus.ObjectPath(config.path)
        active.set_vpn_state(VPN_ACTIVATED)
        return dbus.ObjectPath(active.path)

    @dbus.service.method(CONTROL, in_signature='', out_signature='')
    def Quit(self):
        GLib.idle_add(lambda: LOOP.quit() and False)

    @dbus.service.method(CONTROL, in_signature='', out_signature='')
    def Leave(self):
        bus_name.clear()  # the BusName gives the name up as it goes
        for served in [self.settings] + self.settings.profiles:
            served.remove_from_connection()

    @dbus.service.method(CONTROL, in_signature='', out_signature='')
    def ComeBack(self):
        # As NetworkManager starting: its name first, its settings a moment later.
        bus_name.append(dbus.service.BusName(NM, self.connection))
        connection = self.connection

        # A restarted NetworkManager numbers its profiles afresh: each one comes back at a new path.
        def serve():
            self.settings.add_to_connection(connection, SETTINGS_PATH)
            for profile in self.settings.profiles:
                old = profile.path
                profile._object_path = None  # dbus-python keeps the first path after a removal
                profile.path = SETTINGS_PATH + '/%d' % next_id()
                profile.add_to_connection(connection, profile.path)
                for active in self.active:
                    if active.props[ACTIVE]['Connection'] == old:
                        active.props[ACTIVE]['Connection'] = dbus.ObjectPath(profile.path)
            return False
        GLib.timeout_add(700, serve)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    settings = Settings(bus)
    AgentManager(bus)
    Manager(bus, settings)

    def owner_changed(name, old, new):
        if name in agents and not new:
            del agents[name]
    bus.add_signal_receiver(owner_changed, 'NameOwnerChanged', 'org.freedesktop.DBus')
    # The name last: a test that sees it owned finds every object in place.
    bus_name.append(dbus.service.BusName(NM, bus))
    LOOP.run()


if __name__ == '__main__':
    main()
