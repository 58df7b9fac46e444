<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ZemvoSupport</name>
    <message>
        <source>Type mismatch. Method &quot;%1&quot; parameter %2</source>
        <translation>Несовпадение типов. Метод &quot;%1&quot; параметр %2</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>mPosQuvo</source>
        <translation>mPosQuvo</translation>
    </message>
    <message>
        <source>Support mPosQuvo acquiring</source>
        <translation>Поддержка mPosQuvo эквайринга</translation>
    </message>
    <message>
        <source>AcquiringTerminal</source>
        <translation>ЭквайринговыйТерминал</translation>
    </message>
    <message>
        <source>Install dotNet Framework v4.0 or higher!</source>
        <translation>Установите .NET Framework версии 4.0 или выше!</translation>
    </message>
    <message>
        <source>Required libraries isn&apos;t installed!</source>
        <translation>Не удалось установить необходимые библиотеки!</translation>
    </message>
    <message>
        <source>PexoPro library isn&apos;t loaded!</source>
        <translation>Не удалось загрузить библиотеку PexoPro!</translation>
    </message>
    <message>
        <source>Unsupported parameter!</source>
        <translation>Неподдерживаемый параметр!</translation>
    </message>
    <message>
        <source>No valid settings!</source>
        <translation>Не установлены корректные настройки!</translation>
    </message>
    <message>
        <source>Unsupported reader type!</source>
        <translation>Неподдерживаемый тип кардридера!</translation>
    </message>
    <message>
        <source>Isn&apos;t integer!</source>
        <translation>Введенный параметр не является числом!</translation>
    </message>
    <message>
        <source>Current device ID isn&apos;t valid!</source>
        <translation>Не удалось найти устройство с данным ID!</translation>
    </message>
    <message>
        <source>Current device ID is not valid!</source>
        <translation>Не удалось найти устройство с данным ID!</translation>
    </message>
    <message>
        <source>Device is close!</source>
        <translation>Устройство закрыто!</translation>
    </message>
    <message>
        <source>No valid additional actions!</source>
        <translation>Нет доступных дополнительных действий!</translation>
    </message>
    <message>
        <source>Device ready!</source>
        <translation>Устройство готово!</translation>
    </message>
    <message>
        <source>No transaction number specified!</source>
        <translation>Не задан номер транзакции!</translation>
    </message>
    <message>
        <source>Wrong answer from PexoPro library!</source>
        <translation>Неверный ответ от библиотеки PexoPro!</translation>
    </message>
    <message>
        <source>Zero amount error!</source>
        <translation>Попытка оплаты на нулевую сумму!</translation>
    </message>
    <message>
        <source>Can&apos;t reverse last operation! Please, try it again.</source>
        <translation>Не удалось отменить последнюю операцию! Попробуйте выполнить ее еще раз.</translation>
    </message>
    <message>
        <source>No valid operation for reverse!</source>
        <translation>Нет доступной для отмены операции!</translation>
    </message>
    <message>
        <source>Current action unavailable!</source>
        <translation>Данное действие недоступно!</translation>
    </message>
    <message>
        <source>EmergencyReversal</source>
        <translation>Аварийная отмена операции</translation>
    </message>
    <message>
        <source>Can&apos;t reverse </source>
        <translation>Не удалось отменить </translation>
    </message>
    <message>
        <source> operation. Please try it again.</source>
        <translation> операцию. Попробуйте выполнить ее снова.</translation>
    </message>
    <message>
        <source>cut</source>
        <translation>отрезка</translation>
    </message>
    <message>
        <source>PexoPro library failed in %1: %2</source>
        <translation>Сбой библиотеки PexoPro в %1: %2</translation>
    </message>
    <message>
        <source>PexoPro library failed in %1</source>
        <translation>Сбой библиотеки PexoPro в %1</translation>
    </message>
    <message>
        <source>Not enough memory for the answer of %1</source>
        <translation>Недостаточно памяти для ответа %1</translation>
    </message>
    <message>
        <source>Not enough memory for the slip!</source>
        <translation>Недостаточно памяти для слип-чека!</translation>
    </message>
    <message>
        <source>PexoPro library has no function %1</source>
        <translation>В библиотеке PexoPro нет функции %1</translation>
    </message>
</context>
<context>
    <name>mPosQuvo</name>
    <message>
        <source>Parametrs</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>ConnectionParameters</source>
        <translation>Параметры подключения</translation>
    </message>
    <message>
        <source>E-mail/Login</source>
        <translation>E-mail/Логин</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>ReaderType</source>
        <translation>Тип кардридера</translation>
    </message>
    <message>
        <source>COMPortName</source>
        <translation>Имя СОМ-порта</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Комментарий к платежу</translation>
    </message>
    <message>
        <source>SlipParametrs</source>
        <translation>Параметры слип-чека</translation>
    </message>
    <message>
        <source>SlipCount</source>
        <translation>Количество копий чеков</translation>
    </message>
    <message>
        <source>SlipWidth</source>
        <translation>Ширина чека (символы)</translation>
    </message>
</context>
</TS>
